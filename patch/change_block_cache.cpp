/*
 * Records which bytes a change block wrote, as offset-length runs with their final bytes. It keeps
 * those effects per block offset, within a byte budget.
 */
#include "patch/change_block_cache.h"

#include <algorithm>
#include <stdexcept>

namespace quill {

ChangeEffect ChangeEffect::of(std::span<const std::uint8_t> target, const std::vector<bool>& written) {
  ChangeEffect effect;
  effect.targetSize = target.size();
  for (std::size_t i = 0; i < target.size();) {
    if (!written[i]) {
      ++i;
      continue;
    }
    // Each maximal stretch of marked bytes becomes one run. For example, marks 0,1,1,0,1 give runs
    // {1,2} and {4,1}, with bytes target[1], target[2], target[4]. written must be at least as
    // long as target.
    const std::size_t first = i;
    while (i < target.size() && written[i]) ++i;
    effect.runs.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(i - first)});
    effect.bytes.insert(effect.bytes.end(), target.begin() + static_cast<std::ptrdiff_t>(first),
                        target.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return effect;
}

void ChangeEffect::applyTo(std::span<std::uint8_t> target) const {
  if (target.size() != targetSize) throw std::logic_error("a change block's effect applied to a target of another size");
  auto from = bytes.begin();
  for (const Run& run : runs) {
    std::copy_n(from, run.length, target.begin() + run.offset);
    from += run.length;
  }
}

const ChangeEffect* ChangeBlockCache::find(std::size_t blockOffset, std::size_t targetSize) const {
  const auto found = effects_.find(blockOffset);
  return found != effects_.end() && found->second.targetSize == targetSize ? &found->second : nullptr;
}

// insert reports false for an offset already in the set, so the first call gives false and every
// later call gives true.
bool ChangeBlockCache::usedBefore(std::size_t blockOffset) { return !used_.insert(blockOffset).second; }

void ChangeBlockCache::keep(std::size_t blockOffset, ChangeEffect effect) {
  const std::size_t size = effect.heldBytes();
  // held_ never passes budget_, so this subtraction cannot wrap. An effect too large is dropped
  // whole, not kept in part.
  if (size > budget_ - held_) return;
  // An offset already kept keeps its first effect, and held_ grows only when a new effect is
  // inserted.
  if (effects_.try_emplace(blockOffset, std::move(effect)).second) held_ += size;
}

}  // namespace quill
