// Hand-written model sources for tests: small XGBoost JSON documents whose
// predictions can be worked out by hand.
#pragma once

#include <string>
#include <vector>

namespace platform::ml::testing {

// One tree in XGBoost JSON form; arrays are written as given (JSON text).
struct TinyTree {
  std::string left, right, indices, conditions, default_left;
  int nodes;
  std::string split_type = "";  // "" writes all zeros
};

struct TinyModel {
  std::string booster = "gbtree";
  std::string objective = "binary:logistic";
  std::string base_score = "5E-1";
  std::string feature_names = R"(["x", "y"])";
  std::string num_class = "0";
  std::vector<TinyTree> trees;
};

inline std::string toJson(const TinyModel& m) {
  std::string trees, info;
  for (size_t i = 0; i < m.trees.size(); ++i) {
    const TinyTree& t = m.trees[i];
    std::string types = t.split_type;
    if (types.empty()) {
      types = "[";
      for (int n = 0; n < t.nodes; ++n) types += n ? ",0" : "0";
      types += "]";
    }
    if (i) trees += ",", info += ",";
    info += "0";
    trees += R"({"base_weights":[],"categories":[],"categories_nodes":[],"categories_segments":[],"categories_sizes":[],)"
             R"("default_left":)" + t.default_left + R"(,"id":)" + std::to_string(i) +
             R"(,"left_children":)" + t.left + R"(,"right_children":)" + t.right +
             R"(,"split_conditions":)" + t.conditions + R"(,"split_indices":)" + t.indices +
             R"(,"split_type":)" + types + R"(,"tree_param":{"num_deleted":"0","num_feature":"2","num_nodes":")" +
             std::to_string(t.nodes) + R"(","size_leaf_vector":"0"}})";
  }
  return R"({"learner":{"attributes":{},"feature_names":)" + m.feature_names +
         R"(,"feature_types":[],"gradient_booster":{"model":{"gbtree_model_param":{"num_parallel_tree":"1","num_trees":")" +
         std::to_string(m.trees.size()) + R"(","size_leaf_vector":"0"},"tree_info":[)" + info + R"(],"trees":[)" +
         trees + R"(]},"name":")" + m.booster + R"("},"learner_model_param":{"base_score":")" + m.base_score +
         R"(","num_class":")" + m.num_class + R"(","num_feature":"2","num_target":"1"},"objective":{"name":")" +
         m.objective + R"(","reg_loss_param":{"scale_pos_weight":"1"}}},"version":[1,7,4]})";
}

// x < 0.5 (missing goes left): leaf -0.4 on the left, +0.6 on the right.
inline TinyTree stumpOnX() { return {"[1,-1,-1]", "[2,-1,-1]", "[0,0,0]", "[0.5,-0.4,0.6]", "[1,0,0]", 3}; }
// y < 2 (missing goes right): left leaf 0.25; right: x < -1 -> 0.125 else -0.5.
inline TinyTree twoLevels() {
  return {"[1,-1,3,-1,-1]", "[2,-1,4,-1,-1]", "[1,0,0,0,0]", "[2,0.25,-1,0.125,-0.5]", "[0,0,1,0,0]", 5};
}

}  // namespace platform::ml::testing
