// Frame buffers and the lists they move between.
//
// A LinkBuffer holds one frame: the address/route area and the data area.
// It is always on exactly one list (a pool of free buffers, a receive or a
// transmit queue) or held by one owner (the receiver, the transmitter, the
// caller of a request).  The lists are plain intrusive FIFOs without a lock
// of their own: whoever owns the lists (a LinkHandle, txlsim's line) guards
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace txl::link {

inline constexpr std::size_t kAddressAreaSize = 18;
inline constexpr std::size_t kDataAreaSize = 263;

struct LinkBuffer {
  LinkBuffer* next = nullptr;
  std::uint16_t length = 0;  // bytes in the data area
  /// First byte: the Modbus slave address.  Sy/Max: the route characters,
  /// ended by two 0xFF bytes.
  std::array<std::uint8_t, kAddressAreaSize> address{};
  std::array<std::uint8_t, kDataAreaSize> data{};
};

/// First-in first-out list of buffers.
class FrameQueue {
 public:
  bool empty() const { return head_ == nullptr; }
  std::size_t size() const;
  void push(LinkBuffer* buffer);
  /// The head, or nullptr when the queue is empty.
  LinkBuffer* pop();
  /// Moves every buffer of this queue to the end of `to`.
  void move_all_to(FrameQueue& to);

 private:
  LinkBuffer* head_ = nullptr;
  LinkBuffer* tail_ = nullptr;
};

/// The storage of a set of buffers and the list of those that are free.
/// Every handle has its own pool of three, freed with the handle, so links
/// open side by side never take each other's buffers and nothing outlives
/// its link.
class BufferPool {
 public:
  explicit BufferPool(std::size_t count);
  /// A free buffer, reset to empty, or nullptr when none is free.
  LinkBuffer* take();
  void release(LinkBuffer* buffer);
  /// Returns every buffer of a queue to the free list.
  void release_all(FrameQueue& queue) { queue.move_all_to(free_); }
  std::size_t free_count() const { return free_.size(); }

 private:
  std::vector<std::unique_ptr<LinkBuffer>> storage_;
  FrameQueue free_;
};

}  // namespace txl::link
