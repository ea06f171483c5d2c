#include "link/buffer.h"

namespace txl::link {

std::size_t FrameQueue::size() const {
  std::size_t n = 0;
  for (const LinkBuffer* b = head_; b != nullptr; b = b->next) ++n;
  return n;
}

void FrameQueue::push(LinkBuffer* buffer) {
  buffer->next = nullptr;
  if (tail_ == nullptr) {
    head_ = tail_ = buffer;
  } else {
    tail_->next = buffer;
    tail_ = buffer;
  }
}

LinkBuffer* FrameQueue::pop() {
  LinkBuffer* b = head_;
  if (b == nullptr) return nullptr;
  head_ = b->next;
  if (head_ == nullptr) tail_ = nullptr;
  b->next = nullptr;
  return b;
}

void FrameQueue::move_all_to(FrameQueue& to) {
  while (LinkBuffer* b = pop()) to.push(b);
}

BufferPool::BufferPool(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    storage_.push_back(std::make_unique<LinkBuffer>());
    free_.push(storage_.back().get());
  }
}

LinkBuffer* BufferPool::take() {
  LinkBuffer* b = free_.pop();
  if (b != nullptr) *b = LinkBuffer{};
  return b;
}

void BufferPool::release(LinkBuffer* buffer) {
  if (buffer != nullptr) free_.push(buffer);
}

}  // namespace txl::link
