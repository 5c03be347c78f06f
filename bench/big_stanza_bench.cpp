// The cost of one big stanza through the whole input pipeline (transport
// listener, UTF-8 decoding, parser, element builder, dispatcher): CPU time
// per MB for a start tag of 256 long attributes, one long attribute value
// and a long text body, each at three sizes, and the peak memory each takes
// per byte. Time per MB must not grow with the size (linear cost), and the
// peak must stay within 3 bytes of memory per byte of body (its text in
// UTF-16 is 2). Then the memory of whitespace keep-alives: a million
// stanzas each followed by a space, and 100 MB of spaces, must not grow the
// client. Every case runs in a process of its own, so that each peak is its
// own. With --without-deferral the parser is set up as on an Expat that has
// no reparse deferral, and holds back text itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "SocketHarness.h"
#include "StanzaCounting.h"
#include "nsExpatDeferral.h"
#include "nsPlatformSettings.h"

namespace {

// What one read of the transport hands the pump.
constexpr size_t kChunk = 16384;
constexpr size_t kMB = 1000000;
constexpr size_t kAttributes = 256;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// This process's resident memory now and at its peak, in bytes.
long StatusKb(const char* aField) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(aField, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(aField), nullptr, 10);
  }
  return 0;
}
double RssBytes() { return 1024.0 * static_cast<double>(StatusKb("VmRSS:")); }
double PeakRssBytes() { return 1024.0 * static_cast<double>(StatusKb("VmHWM:")); }
// Lets the peak start again from what is resident now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string StartTag(size_t aBytes) {
  const size_t value = aBytes / kAttributes;
  std::string tag = "<message";
  for (size_t i = 0; i < kAttributes; ++i) {
    tag += " a" + std::to_string(i) + "='";
    tag.append(value, 'v');
    tag += "'";
  }
  return tag + "/>";
}
std::string AttributeValue(size_t aBytes) {
  return "<message id='" + std::string(aBytes, 'v') + "'/>";
}
std::string TextBody(size_t aBytes) {
  return "<message><body>" + std::string(aBytes, 't') + "</body></message>";
}

struct Connected {
  SocketHarness harness;
  nsCOMPtr<CountingObserver> counter = new CountingObserver;
  Connected() {
    if (NS_FAILED(harness.ConnectedWith(counter))) {
      std::fprintf(stderr, "the socket did not connect\n");
      std::exit(1);
    }
    harness.Deliver(SocketHarness::kServerHeader);
  }
  void Deliver(std::string_view aBytes) {
    for (size_t at = 0; at < aBytes.size(); at += kChunk)
      harness.Deliver(aBytes.substr(at, kChunk));
  }
};

// One stanza of `aMegabytes` MB: prints CPU seconds per MB and peak bytes
// per byte, and writes the seconds per MB to `aOut`.
void BigStanza(const char* aWhat, std::string (*aMake)(size_t), size_t aMegabytes, int aOut) {
  Connected socket;
  const std::string stanza = aMake(aMegabytes * kMB);
  const double before = RssBytes();
  ResetPeak();
  const double start = CpuSeconds();
  socket.Deliver(stanza);
  const double seconds = CpuSeconds() - start;
  const double peak = PeakRssBytes() - before;
  if (socket.counter->stanzas != 1) {
    std::fprintf(stderr, "%s: the stanza did not arrive\n", aWhat);
    std::exit(1);
  }
  const double perMB = seconds / static_cast<double>(aMegabytes);
  std::printf("%-22s %3zu MB: %7.3f s CPU, %6.3f s/MB, peak %5.2f bytes per byte\n", aWhat,
              aMegabytes, seconds, perMB, peak / static_cast<double>(stanza.size()));
  std::fflush(stdout);
  if (write(aOut, &perMB, sizeof perMB) != sizeof perMB) std::exit(1);
}

void Keepalives(int) {
  Connected socket;
  const std::string spaced = std::string("<message/>") + " ";
  std::string block;
  for (int i = 0; i < 10000; ++i) block += spaced;
  const double before = RssBytes();
  ResetPeak();
  for (int round = 0; round < 100; ++round) socket.Deliver(block);
  const double afterStanzas = PeakRssBytes() - before;
  const std::string spaces(kMB, ' ');
  for (int round = 0; round < 100; ++round) socket.Deliver(spaces);
  const double afterSpaces = PeakRssBytes() - before;
  std::printf("1,000,000 stanzas each followed by a space: peak grew %.1f MB\n",
              afterStanzas / 1e6);
  std::printf("then 100 MB of spaces: peak grew %.1f MB in all\n", afterSpaces / 1e6);
}

// Runs `aCase` in a child process and returns what it wrote.
template <typename Case>
double InChild(Case aCase) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(1);
  // The child must not print what the parent still holds.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    aCase(pipeEnds[1]);
    std::fflush(stdout);
    _exit(0);
  }
  close(pipeEnds[1]);
  double result = 0;
  if (read(pipeEnds[0], &result, sizeof result) < 0) result = 0;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<nsExpatWithoutDeferral> without;
  if (argc > 1 && std::string_view(argv[1]) == "--without-deferral") {
    without = std::make_unique<nsExpatWithoutDeferral>();
  }
  // The largest body is over the default stanza limit.
  NS_SetPlatformSetting("xmpp.max_stanza_bytes", std::to_string(64 * kMB));
  const struct {
    const char* what;
    std::string (*make)(size_t);
    size_t sizes[3];
  } cases[] = {
      {"start tag, 256 values", StartTag, {1, 4, 16}},
      {"one attribute value", AttributeValue, {1, 4, 16}},
      {"text body", TextBody, {1, 10, 50}},
  };
  for (const auto& c : cases) {
    double perMB[3];
    for (int i = 0; i < 3; ++i) {
      perMB[i] = InChild([&](int aOut) { BigStanza(c.what, c.make, c.sizes[i], aOut); });
    }
    std::printf("%-22s time per MB, %zu MB / %zu MB: %.2f (linear: about 1; at most 20)\n", c.what,
                c.sizes[2], c.sizes[0], perMB[2] / perMB[0]);
  }
  InChild(Keepalives);
  return 0;
}
