// Compiles a model source (".drunel") into the compiled form (".drunelc").
//
//   compile_model SRC.drunel DST.drunelc
#include <cstdio>

#include "platform/ml/model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SRC.drunel DST.drunelc\n", argv[0]);
    return 2;
  }
  auto compiled = platform::ml::compileModelTo(argv[1], argv[2]);
  if (!compiled.ok()) {
    std::fprintf(stderr, "%s\n", compiled.error().localizedDescription().c_str());
    return 1;
  }
  return 0;
}
