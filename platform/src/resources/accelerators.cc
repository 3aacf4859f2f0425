#include "resources/accelerators.h"

namespace resources {

kernel::Result<std::vector<Accelerator>> decode_accelerators(std::span<const uint8_t> data) {
  if (data.empty()) return invalid_data("empty accelerator table", 0);
  Reader reader(data);
  std::vector<Accelerator> table;
  for (;;) {
    const size_t start = reader.offset();
    if (reader.at_end()) return invalid_data("accelerator table has no last-entry mark", start);
    if (reader.remaining() < 8) return invalid_data("accelerator entry truncated", start);
    const WORD flags = reader.u16("accelerator flags");
    Accelerator entry;
    entry.key = reader.u16("accelerator key");
    entry.command = reader.u16("accelerator command");
    reader.u16("accelerator padding");
    entry.flags = static_cast<BYTE>(flags & 0x7F);
    table.push_back(entry);
    if (flags & kAccelLast) return table;
  }
}

}  // namespace resources
