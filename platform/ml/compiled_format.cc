/*
 * Converts a GbtForest to and from one flat byte string: a fixed header, length-prefixed feature
 * names, tree offsets, nodes as raw memory, and a CRC-32 of everything before it. Writer and
 * reader walk the sections in the same order, so a change to one needs the same change in the
 * other. The reader first proves that each count fits the bytes present, then compares the
 * checksum, and only then has validate() judge the contents.
 */
#include "platform/ml/compiled_format.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::ml {
namespace {

static_assert(std::endian::native == std::endian::little, "the compiled format is read in place as little-endian");

// The explicit length keeps the trailing zero byte, which construction from a plain C string would
// drop.
constexpr std::string_view kMagic("DRUNELC\0", 8);
// 8 bytes of magic plus six 4-byte fields, version to node count: 8 + 6 * 4 = 32.
constexpr size_t kHeaderSize = 32;
constexpr size_t kMaxNameLength = 0xFFFF;

Error corrupt(const std::string& what) {
  return Error(ErrorCode::kInvalidModel, "Invalid compiled model: " + what + ".");
}

void putU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

// A cursor over the bytes. A read that does not fit returns false and leaves the position where it
// was, so pos_ never passes the end and remaining() cannot wrap.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  size_t remaining() const { return bytes_.size() - pos_; }
  size_t position() const { return pos_; }
  bool u32(uint32_t& v) { return copy(&v, 4); }
  bool copy(void* out, size_t n) {
    if (remaining() < n) return false;
    if (n == 0) return true;  // `out` may be the null data() of an empty vector
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool text(std::string& out, size_t n) {
    if (remaining() < n) return false;
    out.assign(bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace

uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starting from all ones and inverting at the end gives 0 for empty input.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string writeCompiledModel(const GbtForest& forest) {
  std::string out(kMagic);
  putU32(out, kCompiledFormatVersion);
  putU32(out, static_cast<uint32_t>(forest.objective));
  putU32(out, std::bit_cast<uint32_t>(forest.base_score));
  putU32(out, static_cast<uint32_t>(forest.feature_names.size()));
  putU32(out, static_cast<uint32_t>(forest.tree_offsets.size()));
  putU32(out, static_cast<uint32_t>(forest.nodes.size()));
  for (const std::string& name : forest.feature_names) {
    putU32(out, static_cast<uint32_t>(name.size()));
    out += name;
  }
  for (uint32_t offset : forest.tree_offsets) putU32(out, offset);
  // Copies the nodes as they lie in memory, so the size and field order of GbtNode are part of the
  // file format.
  out.append(reinterpret_cast<const char*>(forest.nodes.data()), forest.nodes.size() * sizeof(GbtNode));
  // The checksum is computed before putU32() appends it, so it does not cover itself.
  putU32(out, crc32(out));
  return out;
}

Result<GbtForest> readCompiledModel(std::string_view bytes) {
  // At least 36 bytes leave 32 for the reader, which is why the header reads below ignore their
  // results.
  if (bytes.size() < kHeaderSize + 4) return corrupt("file too short (" + std::to_string(bytes.size()) + " bytes)");
  if (bytes.substr(0, kMagic.size()) != kMagic) return corrupt("not a compiled model (bad magic)");
  Reader in(bytes.substr(0, bytes.size() - 4));
  std::string magic;
  uint32_t version, objective, baseBits, featureCount, treeCount, nodeCount;
  in.text(magic, kMagic.size());
  in.u32(version);
  if (version != kCompiledFormatVersion)
    return Error(ErrorCode::kUnsupportedModel, "Unsupported compiled model version " + std::to_string(version) +
                                                   " (this runtime reads version " +
                                                   std::to_string(kCompiledFormatVersion) + ").");
  in.u32(objective);
  in.u32(baseBits);
  in.u32(featureCount);
  in.u32(treeCount);
  in.u32(nodeCount);

  GbtForest forest;
  // Bounds what is read next (validate() checks the same of the forest).
  if (featureCount == 0 || featureCount > kMaxGbtFeatures)
    return corrupt("feature count " + std::to_string(featureCount) + " out of range");

  // Every count is checked against the bytes left before anything is reserved.
  if (featureCount > in.remaining() / 5) return corrupt("feature count larger than the file");
  // A name takes at least 5 bytes, 4 of length and 1 of text, so with 100 bytes left a count above
  // 20 has already been refused.
  forest.feature_names.resize(featureCount);
  for (std::string& name : forest.feature_names) {
    uint32_t length;
    if (!in.u32(length)) return corrupt("truncated feature names");
    if (length == 0 || length > kMaxNameLength) return corrupt("feature name length out of range");
    if (!in.text(name, length)) return corrupt("truncated feature names");
  }
  if (treeCount > in.remaining() / 4) return corrupt("tree count larger than the file");
  forest.tree_offsets.resize(treeCount);
  if (!in.copy(forest.tree_offsets.data(), size_t{4} * treeCount)) return corrupt("truncated tree table");
  if (nodeCount != in.remaining() / sizeof(GbtNode) || in.remaining() % sizeof(GbtNode) != 0)
    return corrupt("node count " + std::to_string(nodeCount) + " does not match the " +
                   std::to_string(in.remaining()) + " bytes of nodes (truncated, or trailing bytes)");
  // The node count now matches the bytes left exactly, so the copy below cannot fall short.
  forest.nodes.resize(nodeCount);
  in.copy(forest.nodes.data(), nodeCount * sizeof(GbtNode));
  uint32_t stored;
  // Uses memcpy because the checksum may sit at an unaligned address.
  std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
  if (stored != crc32(bytes.substr(0, bytes.size() - 4))) return corrupt("checksum mismatch");

  // The bytes are as written; now check that what they say is usable.
  forest.objective = static_cast<GbtObjective>(objective);
  forest.base_score = std::bit_cast<float>(baseBits);
  if (std::optional<std::string> fault = validate(forest)) return corrupt(*fault);
  return forest;
}

}  // namespace platform::ml
