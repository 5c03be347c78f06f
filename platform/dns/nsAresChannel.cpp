#include "nsAresChannel.h"

#include <ares.h>
#include <poll.h>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <utility>

#include "nsMainLoopAsio.h"
#include "nsPlatformSettings.h"

namespace {

constexpr char kServerSetting[] = "network.dns.server";

// One socket of c-ares and what c-ares wants to hear about it.
struct SocketWatch {
  SocketWatch(asio::io_context& aLoop, ares_socket_t aSocket)
      : descriptor(aLoop), socket(aSocket) {}

  asio::posix::stream_descriptor descriptor;
  const ares_socket_t socket;
  bool wantRead = false;
  bool wantWrite = false;
  bool readArmed = false;
  bool writeArmed = false;
  // Set when c-ares closes the socket (its number may be reused at once).
  bool closed = false;

  // Stops watching without closing: the socket belongs to c-ares.
  void Close() {
    closed = true;
    descriptor.release();
  }
};

bool IsReady(ares_socket_t aSocket, bool aForWrite) {
  pollfd entry{aSocket, static_cast<short>(aForWrite ? POLLOUT : POLLIN), 0};
  return poll(&entry, 1, 0) > 0 && entry.revents != 0;
}

}  // namespace

struct nsAresChannel::State : std::enable_shared_from_this<nsAresChannel::State> {
  explicit State(asio::io_context& aLoop) : loop(aLoop), timer(aLoop) {}

  asio::io_context& loop;
  ares_channel channel = nullptr;
  asio::steady_timer timer;
  std::map<ares_socket_t, std::shared_ptr<SocketWatch>> watches;

  static void OnSocketState(void* aData, ares_socket_t aSocket, int aReadable, int aWritable) {
    static_cast<State*>(aData)->SocketStateChanged(aSocket, aReadable != 0, aWritable != 0);
  }

  static void OnAnswer(void* aArg, int aStatus, int, unsigned char* aReply, int aLength) {
    std::unique_ptr<Callback> callback(static_cast<Callback*>(aArg));
    (*callback)(aStatus, aReply, aLength);
  }

  void SocketStateChanged(ares_socket_t aSocket, bool aReadable, bool aWritable) {
    auto found = watches.find(aSocket);
    if (!aReadable && !aWritable) {
      if (found != watches.end()) {
        found->second->Close();
        watches.erase(found);
      }
      return;
    }
    if (found == watches.end()) {
      auto watch = std::make_shared<SocketWatch>(loop, aSocket);
      asio::error_code error;
      watch->descriptor.assign(aSocket, error);
      // A socket the loop cannot watch is left to c-ares's own timeouts,
      // which retry the query on a fresh socket.
      if (error) watch->closed = true;
      found = watches.emplace(aSocket, std::move(watch)).first;
    }
    const std::shared_ptr<SocketWatch> watch = found->second;
    watch->wantRead = aReadable;
    watch->wantWrite = aWritable;
    Arm(watch, false);
    Arm(watch, true);
  }

  void Arm(const std::shared_ptr<SocketWatch>& aWatch, bool aForWrite) {
    bool& armed = aForWrite ? aWatch->writeArmed : aWatch->readArmed;
    const bool wanted = aForWrite ? aWatch->wantWrite : aWatch->wantRead;
    if (!wanted || armed || aWatch->closed) return;
    armed = true;
    auto onReady = [self = shared_from_this(), aWatch, aForWrite](const asio::error_code& aError) {
      (aForWrite ? aWatch->writeArmed : aWatch->readArmed) = false;
      if (aError || aWatch->closed || !self->channel) return;
      ares_process_fd(self->channel, aForWrite ? ARES_SOCKET_BAD : aWatch->socket,
                      aForWrite ? aWatch->socket : ARES_SOCKET_BAD);
      self->Arm(aWatch, false);
      self->Arm(aWatch, true);
      self->ScheduleTimeout();
    };
    // The loop hears of readiness only when it changes, and c-ares may leave
    // bytes unread (a TCP answer taken in pieces): a socket that is ready
    // already is handled again at once instead of waiting for a change that
    // never comes.
    if (IsReady(aWatch->socket, aForWrite)) {
      asio::post(loop, [onReady] { onReady(asio::error_code()); });
    } else {
      aWatch->descriptor.async_wait(aForWrite ? asio::posix::stream_descriptor::wait_write
                                              : asio::posix::stream_descriptor::wait_read,
                                    onReady);
    }
  }

  // Wakes c-ares when its next query times out, so that it retries or gives
  // up; with no query open the timer rests.
  void ScheduleTimeout() {
    timeval next{};
    if (!ares_timeout(channel, nullptr, &next)) {
      timer.cancel();
      return;
    }
    timer.expires_after(std::chrono::seconds(next.tv_sec) +
                        std::chrono::microseconds(next.tv_usec));
    timer.async_wait([self = shared_from_this()](const asio::error_code& aError) {
      if (aError || !self->channel) return;
      ares_process_fd(self->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      self->ScheduleTimeout();
    });
  }
};

nsresult nsAresChannel::Create(std::unique_ptr<nsAresChannel>& aResult) {
  static const int initialized = ares_library_init(ARES_LIB_INIT_ALL);
  if (initialized != ARES_SUCCESS) return NS_ERROR_FAILURE;

  auto state = std::make_shared<State>(NS_GetMainLoop());
  ares_options options{};
  options.sock_state_cb = &State::OnSocketState;
  options.sock_state_cb_data = state.get();
  int status = ares_init_options(&state->channel, &options, ARES_OPT_SOCK_STATE_CB);
  if (status != ARES_SUCCESS) {
    state->channel = nullptr;
    return status == ARES_ENOMEM ? NS_ERROR_OUT_OF_MEMORY : NS_ERROR_FAILURE;
  }
  const std::string servers = NS_GetPlatformSetting(kServerSetting, "");
  if (!servers.empty()) {
    status = ares_set_servers_ports_csv(state->channel, servers.c_str());
    if (status != ARES_SUCCESS) {
      ares_destroy(std::exchange(state->channel, nullptr));
      return status == ARES_ENOMEM ? NS_ERROR_OUT_OF_MEMORY : NS_ERROR_FAILURE;
    }
  }
  aResult.reset(new nsAresChannel(std::move(state)));
  return NS_OK;
}

nsAresChannel::~nsAresChannel() {
  ares_destroy(mState->channel);
  mState->channel = nullptr;
  mState->timer.cancel();
  for (auto& entry : mState->watches) entry.second->Close();
  mState->watches.clear();
}

void nsAresChannel::Query(const std::string& aName, int aClass, int aType, Callback aCallback) {
  ares_query(mState->channel, aName.c_str(), aClass, aType, &State::OnAnswer,
             new Callback(std::move(aCallback)));
  mState->ScheduleTimeout();
}
