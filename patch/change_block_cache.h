#pragma once
// What a change block does to its target, kept for blocks that more than one entry applies.
// Entries may share one record (several offsets naming one place), so a run may meet one block
// for many files; it then unpacks the block twice at most: the second time it keeps the writes
// the block makes, and every later file gets them without unpacking. A block at one offset always
// has one target size: the new size stands 8 bytes before every block, in whole-file entries and
// chunk records alike.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

namespace quill {

// The bytes a change block leaves in a target of `targetSize` bytes: runs of written bytes, in
// order and apart, with their final values (where records overlap, the later one's).
struct ChangeEffect {
  struct Run {
    std::uint32_t offset;
    std::uint32_t length;
  };
  std::size_t targetSize = 0;
  std::vector<Run> runs;
  std::vector<std::uint8_t> bytes;  // the runs' bytes, back to back

  // The effect of the block whose records wrote `target`, where `written` marks the bytes they wrote.
  static ChangeEffect of(std::span<const std::uint8_t> target, const std::vector<bool>& written);
  void applyTo(std::span<std::uint8_t> target) const;
  std::size_t heldBytes() const { return runs.size() * sizeof(Run) + bytes.size(); }
};

class ChangeBlockCache {
 public:
  // Effects are kept up to this many bytes in all; past it, a block is unpacked for every file.
  static constexpr std::size_t kDefaultBudget = 64 * 1024 * 1024;
  explicit ChangeBlockCache(std::size_t budgetBytes = kDefaultBudget) : budget_(budgetBytes) {}

  // The kept effect of the block at `blockOffset` for a target of this size, if any.
  const ChangeEffect* find(std::size_t blockOffset, std::size_t targetSize) const;
  // Notes a use of the block; true from its second use on, when keeping its effect pays.
  bool usedBefore(std::size_t blockOffset);
  // Keeps the effect, unless it would pass the budget.
  void keep(std::size_t blockOffset, ChangeEffect effect);

 private:
  std::size_t budget_;
  std::size_t held_ = 0;
  std::set<std::size_t> used_;
  std::map<std::size_t, ChangeEffect> effects_;
};

}  // namespace quill
