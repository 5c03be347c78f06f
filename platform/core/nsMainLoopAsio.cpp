// The main thread's loop on Asio: an io_context that the host runs through
// nsMainLoop.h, shared with the sockets, timers and lookups of the network
// pieces.
#include "nsMainLoopAsio.h"

#include <asio.hpp>

#include "nsMainLoopBackend.h"

namespace {

class AsioMainLoop final : public nsMainLoopBackend {
 public:
  void Post(std::function<void()> aHandler) override { asio::post(mContext, std::move(aHandler)); }
  bool PollOne() override {
    Restart();
    return mContext.poll_one() > 0;
  }
  bool RunOneUntil(Clock::time_point aDeadline) override {
    Restart();
    return mContext.run_one_until(aDeadline) > 0;
  }

  asio::io_context& Context() { return mContext; }

 private:
  void Restart() {
    if (mContext.stopped()) mContext.restart();
  }

  asio::io_context mContext;
  // Keeps the loop waiting for work instead of returning when it is idle.
  asio::executor_work_guard<asio::io_context::executor_type> mGuard{mContext.get_executor()};
};

AsioMainLoop& Loop() {
  static auto* loop = new AsioMainLoop;
  return *loop;
}

}  // namespace

nsMainLoopBackend& NS_GetMainLoopBackend() { return Loop(); }

asio::io_context& NS_GetMainLoop() { return Loop().Context(); }
