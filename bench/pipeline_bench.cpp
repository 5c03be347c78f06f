// The input pipeline's throughput: a recorded server stream of message
// stanzas goes through the transport listener (UTF-8 decoding, pieces for
// the parser), the parser, the element builder, the dispatcher and a
// counting observer. The ceiling beside it is bare Expat reading the same
// bytes with empty handlers. Peak memory is sampled at a tenth of the run
// and at its end: it must not grow with the number of stanzas.
#include <expat.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SocketHarness.h"
#include "StanzaCounting.h"

namespace {

constexpr size_t kDefaultStanzas = 100000;
// What one read of the transport hands the pump.
constexpr size_t kChunk = 16384;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double BareExpat(const std::string& aStream) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetElementHandler(
      parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < aStream.size(); at += kChunk) {
    const size_t length = std::min(kChunk, aStream.size() - at);
    if (XML_Parse(parser, aStream.data() + at, static_cast<int>(length), XML_FALSE) !=
        XML_STATUS_OK) {
      std::fprintf(stderr, "bare Expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      std::exit(1);
    }
  }
  const double seconds = SecondsSince(start);
  XML_ParserFree(parser);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t stanzas = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultStanzas;
  std::string stream = SocketHarness::kServerHeader;
  for (size_t i = 0; i < stanzas; ++i) stream += MessageStanza(i);
  const double megabytes = static_cast<double>(stream.size()) / 1e6;

  SocketHarness harness;
  nsCOMPtr<CountingObserver> counter = new CountingObserver;
  if (NS_FAILED(harness.ConnectedWith(counter))) {
    std::fprintf(stderr, "the socket did not connect\n");
    return 1;
  }
  // Features are not sent, so the stream stays in its first stage.
  long rssAtTenth = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::string_view bytes = stream;
  for (size_t at = 0; at < bytes.size(); at += kChunk) {
    harness.Deliver(bytes.substr(at, kChunk));
    if (!rssAtTenth && counter->stanzas >= stanzas / 10) rssAtTenth = PeakRssKb();
  }
  const double pipelineSeconds = SecondsSince(start);
  const long rssAtEnd = PeakRssKb();
  if (counter->stanzas != stanzas) {
    std::fprintf(stderr, "counted %zu stanzas of %zu\n", counter->stanzas, stanzas);
    return 1;
  }
  const double expatSeconds = BareExpat(stream);

  const double pipelineRate = megabytes / pipelineSeconds;
  const double expatRate = megabytes / expatSeconds;
  std::printf("stream: %zu stanzas, %.1f MB (%.0f bytes per stanza)\n", stanzas, megabytes,
              static_cast<double>(stream.size()) / static_cast<double>(stanzas));
  std::printf("pipeline: %.0f stanzas/s, %.1f MB/s\n",
              static_cast<double>(stanzas) / pipelineSeconds, pipelineRate);
  std::printf("bare Expat: %.1f MB/s\n", expatRate);
  std::printf("pipeline / bare Expat: %.0f%% (target: 40%% or more)\n",
              100 * pipelineRate / expatRate);
  std::printf("peak RSS: %ld KB at a tenth of the stanzas, %ld KB at the end\n", rssAtTenth,
              rssAtEnd);
  return 0;
}
