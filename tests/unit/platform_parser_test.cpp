#include <dlfcn.h>
#include <expat.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nsComponentManager.h"
#include "nsExpatDeferral.h"
#include "nsIParser.h"
#include "nsPlatformComponents.h"
#include "nsPlatformSettings.h"

namespace {

using namespace std::string_view_literals;

constexpr nsresult kSinkFailure = 0x807B0042;

// UTF-8 for the record, with U+FFFF shown as '^' and line breaks as "\n".
std::string Show(std::u16string_view aText) {
  std::string shown;
  for (const char c : NS_ConvertUTF16toUTF8(aText)) {
    if (c == '\n') {
      shown += "\\n";
    } else {
      shown += c;
    }
  }
  std::string result;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown.compare(i, 3, "\xEF\xBF\xBF") == 0) {
      result += '^';
      i += 2;
    } else {
      result += shown[i];
    }
  }
  return result;
}

std::string Show(const char16_t* aText) { return aText ? Show(std::u16string_view(aText)) : "-"; }

// Writes every call down as one line of text. Character data is joined up to
// the next other event, so the record does not depend on how the parser
// happened to cut the text.
class RecordingSink final : public nsIContentSink, public nsIExpatSink {
 public:
  NS_DECL_ISUPPORTS

  // The first event whose line starts with `failOn` fails with kSinkFailure.
  std::string failOn;
  // Runs when the first event whose line starts with `hookOn` is recorded.
  std::string hookOn;
  std::function<void()> hook;
  nsIParser* parser = nullptr;
  std::string errorText;

  std::vector<std::string> Events() {
    FlushText();
    return mEvents;
  }

  nsresult WillParse() override { return Record("WillParse"); }
  nsresult WillBuildModel() override { return Record("WillBuildModel"); }
  nsresult DidBuildModel() override { return Record("DidBuildModel"); }
  nsresult WillInterrupt() override { return Record("WillInterrupt"); }
  nsresult WillResume() override { return Record("WillResume"); }
  nsresult SetParser(nsIParser* aParser) override {
    parser = aParser;
    return Record("SetParser");
  }
  void FlushPendingNotifications(int32_t) override {}
  nsresult SetDocumentCharset(const nsACString&) override { return NS_OK; }
  nsISupports* GetTarget() override { return nullptr; }

  nsresult HandleStartElement(const char16_t* aName, const char16_t** aAtts, uint32_t aAttsCount,
                              int32_t aIndex, uint32_t aLineNumber) override {
    std::string line = "start " + Show(aName);
    uint32_t count = 0;
    for (; aAtts[count]; count += 2) {
      line += " " + Show(aAtts[count]) + "=" + Show(aAtts[count + 1]);
    }
    EXPECT_EQ(count, aAttsCount);
    EXPECT_EQ(-1, aIndex);
    return Record(line + " @" + std::to_string(aLineNumber));
  }
  nsresult HandleEndElement(const char16_t* aName) override { return Record("end " + Show(aName)); }
  nsresult HandleComment(const char16_t* aText) override {
    return Record("comment " + Show(aText));
  }
  nsresult HandleCDataSection(const char16_t* aData, uint32_t aLength) override {
    return Record("cdata " + Show(std::u16string_view(aData, aLength)));
  }
  nsresult HandleDoctypeDecl(const nsAString& aSubset, const nsAString& aName,
                             const nsAString& aSystemId, const nsAString& aPublicId,
                             nsISupports* aCatalogData) override {
    EXPECT_TRUE(aSubset.empty());
    EXPECT_EQ(nullptr, aCatalogData);
    return Record("doctype " + Show(aName) + " " + Show(aSystemId) + " " + Show(aPublicId));
  }
  nsresult HandleCharacterData(const char16_t* aData, uint32_t aLength) override {
    mText.append(aData, aLength);
    return Fails("text " + Show(std::u16string_view(aData, aLength))) ? kSinkFailure : NS_OK;
  }
  nsresult HandleProcessingInstruction(const char16_t* aTarget, const char16_t* aData) override {
    return Record("pi " + Show(aTarget) + " " + Show(aData));
  }
  nsresult HandleXMLDeclaration(const char16_t* aVersion, const char16_t* aEncoding,
                                int32_t aStandalone) override {
    return Record("xmldecl " + Show(aVersion) + " " + Show(aEncoding) + " " +
                  std::to_string(aStandalone));
  }
  nsresult ReportError(const char16_t* aErrorText, const char16_t* aSourceText,
                       nsIScriptError* aError, PRBool* aReportFurther) override {
    errorText = Show(aErrorText);
    EXPECT_NE(nullptr, aSourceText);
    uint32_t line = 0;
    uint32_t column = 0;
    EXPECT_EQ(NS_OK, aError->GetLineNumber(&line));
    EXPECT_EQ(NS_OK, aError->GetColumnNumber(&column));
    *aReportFurther = PR_FALSE;
    return Record("error " + std::to_string(line) + ":" + std::to_string(column));
  }

 private:
  ~RecordingSink() override = default;

  bool Fails(const std::string& aLine) {
    if (failOn.empty() || aLine.rfind(failOn, 0) != 0) return false;
    failOn.clear();
    return true;
  }

  nsresult Record(const std::string& aLine) {
    FlushText();
    mEvents.push_back(aLine);
    if (!hookOn.empty() && aLine.rfind(hookOn, 0) == 0) {
      hookOn.clear();
      hook();
    }
    return Fails(aLine) ? kSinkFailure : NS_OK;
  }

  void FlushText() {
    if (mText.empty()) return;
    mEvents.push_back("text " + Show(mText));
    mText.clear();
  }

  std::vector<std::string> mEvents;
  std::u16string mText;
};

NS_IMPL_ISUPPORTS(RecordingSink, nsIContentSink, nsIExpatSink)

nsCOMPtr<nsIParser> NewParser(RecordingSink* aSink) {
  nsCOMPtr<nsIParser> parser = do_CreateInstance<nsIParser>(NS_PARSER_CID);
  EXPECT_TRUE(parser);
  if (parser) {
    EXPECT_EQ(NS_OK, parser->SetContentSink(aSink));
  }
  return parser;
}

nsresult ParseText(nsIParser* aParser, std::u16string_view aText, bool aLastCall = false) {
  return aParser->Parse(nsString(aText), nullptr, "text/xml", aLastCall,
                        nsIParser::eDTDMode_full_standards);
}

// Feeds the text in pieces ending at the given positions, then the rest.
nsresult ParseInPieces(nsIParser* aParser, std::u16string_view aText,
                       const std::vector<size_t>& aCuts) {
  size_t from = 0;
  for (size_t cut : aCuts) {
    const nsresult rv = ParseText(aParser, aText.substr(from, cut - from));
    if (NS_FAILED(rv)) return rv;
    from = cut;
  }
  return ParseText(aParser, aText.substr(from));
}

std::vector<std::string> Parsed(std::u16string_view aText, nsresult aExpected = NS_OK) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  EXPECT_EQ(aExpected, ParseText(parser, aText));
  return sink->Events();
}

// A server's side of a session as it comes off the wire (after decoding),
// with the XML declaration that names UTF-8, characters outside the BMP and
// entity references.
constexpr std::u16string_view kServerStream =
    u"<?xml version='1.0' encoding='UTF-8'?>"
    u"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'"
    u" id='c2s_8f3a' from='example.org' version='1.0' xml:lang='en'>\n"
    u"<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    u"<mechanism>DIGEST-MD5</mechanism><mechanism>PLAIN</mechanism></mechanisms>"
    u"<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>\n"
    u"<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
    u"<jid>romeo@example.net/orchard</jid></bind></iq>\n"
    u"<message from='juliet@example.org/balcony' to='romeo@example.net' type='chat'"
    u" xml:lang='fr'><body>\u00C7a va ? \U0001D11E &lt;3 &amp; \U0001F600</body></message>\n"
    u"<presence from='juliet@example.org/balcony'><show>away</show>"
    u"<status>\u65E5\u672C\u8A9E</status></presence>\n"
    u"</stream:stream>";

const std::vector<std::string> kServerStreamEvents = {
    "SetParser",
    "WillBuildModel",
    "xmldecl 1.0 UTF-8 -1",
    "start http://etherx.jabber.org/streams^stream^stream id=c2s_8f3a from=example.org "
    "version=1.0 http://www.w3.org/XML/1998/namespace^lang^xml=en @1",
    "text \\n",
    "start http://etherx.jabber.org/streams^features^stream @2",
    "start urn:ietf:params:xml:ns:xmpp-sasl^mechanisms @2",
    "start urn:ietf:params:xml:ns:xmpp-sasl^mechanism @2",
    "text DIGEST-MD5",
    "end urn:ietf:params:xml:ns:xmpp-sasl^mechanism",
    "start urn:ietf:params:xml:ns:xmpp-sasl^mechanism @2",
    "text PLAIN",
    "end urn:ietf:params:xml:ns:xmpp-sasl^mechanism",
    "end urn:ietf:params:xml:ns:xmpp-sasl^mechanisms",
    "start urn:ietf:params:xml:ns:xmpp-bind^bind @2",
    "end urn:ietf:params:xml:ns:xmpp-bind^bind",
    "end http://etherx.jabber.org/streams^features^stream",
    "text \\n",
    "start jabber:client^iq type=result id=bind_1 @3",
    "start urn:ietf:params:xml:ns:xmpp-bind^bind @3",
    "start urn:ietf:params:xml:ns:xmpp-bind^jid @3",
    "text romeo@example.net/orchard",
    "end urn:ietf:params:xml:ns:xmpp-bind^jid",
    "end urn:ietf:params:xml:ns:xmpp-bind^bind",
    "end jabber:client^iq",
    "text \\n",
    "start jabber:client^message from=juliet@example.org/balcony to=romeo@example.net type=chat "
    "http://www.w3.org/XML/1998/namespace^lang^xml=fr @4",
    "start jabber:client^body @4",
    "text \xC3\x87"
    "a va ? \xF0\x9D\x84\x9E <3 & \xF0\x9F\x98\x80",
    "end jabber:client^body",
    "end jabber:client^message",
    "text \\n",
    "start jabber:client^presence from=juliet@example.org/balcony @5",
    "start jabber:client^show @5",
    "text away",
    "end jabber:client^show",
    "start jabber:client^status @5",
    "text \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
    "end jabber:client^status",
    "end jabber:client^presence",
    "text \\n",
    "end http://etherx.jabber.org/streams^stream^stream",
};

TEST(ParserStream, EventsDoNotDependOnHowTheTextIsCut) {
  const size_t length = kServerStream.size();
  std::vector<std::pair<std::string, std::vector<size_t>>> cuttings = {
      {"in one piece", {}},
      {"unit by unit", {}},
      {"in pieces of 511 units", {}},
  };
  for (size_t i = 1; i < length; ++i) cuttings[1].second.push_back(i);
  for (size_t i = 511; i < length; i += 511) cuttings[2].second.push_back(i);
  for (size_t i = 1; i < length; ++i) cuttings.push_back({"cut at " + std::to_string(i), {i}});

  for (const auto& [what, cuts] : cuttings) {
    SCOPED_TRACE(what);
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    ASSERT_EQ(NS_OK, ParseInPieces(parser, kServerStream, cuts));
    ASSERT_EQ(kServerStreamEvents, sink->Events());
  }
}

TEST(ParserNames, NamespacesAndPrefixesAreJoinedWithUFFFF) {
  EXPECT_EQ((std::vector<std::string>{
                "SetParser",
                "WillBuildModel",
                "start urn:d^r @1",
                "start urn:p^a^p urn:p^x^p=1 y=2 @1",
                "end urn:p^a^p",
                "start urn:d^b @1",
                "end urn:d^b",
                "start c @1",
                "end c",
                "start urn:q^d urn:p^x^p=3 @1",
                "end urn:q^d",
                "end urn:d^r",
            }),
            Parsed(u"<r xmlns='urn:d' xmlns:p='urn:p'><p:a p:x='1' y='2'/><b/><c xmlns=''/>"
                   u"<d xmlns='urn:q' p:x='3'/></r>"));
}

TEST(ParserContent, EachKindOfEventReachesTheSink) {
  const struct {
    const char* what;
    std::u16string_view text;
    std::vector<std::string> events;
  } cases[] = {
      {"CDATA once, not as character data",
       u"<r>a<![CDATA[<b>&amp;\n\u00E9]]>c</r>",
       {"start r @1", "text a", "cdata <b>&amp;\\n\xC3\xA9", "text c", "end r"}},
      {"empty CDATA", u"<r><![CDATA[]]></r>", {"start r @1", "cdata ", "end r"}},
      {"comments and processing instructions",
       u"<!-- before --><?target some data?><r><!--in--><?x?></r>",
       {"comment  before ", "pi target some data", "start r @1", "comment in", "pi x ", "end r"}},
      {"declaration without encoding",
       u"<?xml version='1.0'?><r/>",
       {"xmldecl 1.0 - -1", "start r @1", "end r"}},
      {"standalone no",
       u"<?xml version='1.0' encoding='utf-8' standalone='no'?><r/>",
       {"xmldecl 1.0 utf-8 0", "start r @1", "end r"}},
      {"standalone yes",
       u"<?xml version=\"1.0\" standalone=\"yes\"?><r/>",
       {"xmldecl 1.0 - 1", "start r @1", "end r"}},
      {"a declared encoding does not change how the text is read",
       u"<?xml version='1.0' encoding='ISO-8859-1'?><r>\u00E9\u20AC</r>",
       {"xmldecl 1.0 ISO-8859-1 -1", "start r @1", "text \xC3\xA9\xE2\x82\xAC", "end r"}},
      {"doctype with ids, external subset not read",
       u"<!DOCTYPE r PUBLIC '-//X//Y//EN' 'http://127.0.0.1:9/r.dtd'><r/>",
       {"doctype r http://127.0.0.1:9/r.dtd -//X//Y//EN", "start r @1", "end r"}},
      {"doctype with an internal subset",
       u"<!DOCTYPE r [<!ENTITY e 'v'>]><r>&e;</r>",
       {"doctype r  ", "start r @1", "text v", "end r"}},
      {"line numbers",
       u"<r>\n\n<a/></r>",
       {"start r @1", "text \\n\\n", "start a @3", "end a", "end r"}},
      {"line breaks of each kind, and lines without one",
       u"<r><a/>\r\n<b/>\r<c/><d/>\n<e/></r>",
       {"start r @1", "start a @1", "end a", "text \\n", "start b @2", "end b", "text \\n",
        "start c @3", "end c", "start d @3", "end d", "text \\n", "start e @4", "end e", "end r"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> expected = {"SetParser", "WillBuildModel"};
    expected.insert(expected.end(), c.events.begin(), c.events.end());
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    std::vector<size_t> unitByUnit;
    for (size_t i = 1; i < c.text.size(); ++i) unitByUnit.push_back(i);
    EXPECT_EQ(NS_OK, ParseInPieces(parser, c.text, unitByUnit));
    EXPECT_EQ(expected, sink->Events());
  }
}

// Expat converts long text in several runs; none may cut a character.
TEST(ParserContent, LongTextArrivesIntact) {
  std::u16string text;
  const std::u16string_view alphabet = u"a\u00E9\u20AC\U0001D11E";
  while (text.size() < 5000) text += alphabet;
  const std::u16string document = u"<r>" + text + u"</r>";
  for (const size_t piece : {document.size(), size_t{511}, size_t{7}}) {
    SCOPED_TRACE(piece);
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    std::vector<size_t> cuts;
    for (size_t i = piece; i < document.size(); i += piece) cuts.push_back(i);
    ASSERT_EQ(NS_OK, ParseInPieces(parser, document, cuts));
    EXPECT_EQ("text " + Show(text), sink->Events()[3]);
  }
}

// ASCII goes to Expat, and comes back from it, sixteen or eight units at a
// time; runs of every length up to past two of the widest blocks, next to
// other characters, must arrive unchanged.
TEST(ParserContent, AsciiRunsOfEveryLengthArriveIntact) {
  for (size_t run = 0; run <= 40; ++run) {
    SCOPED_TRACE(run);
    const std::u16string ascii(run, u'a');
    const std::u16string text = ascii + u"\u00E9" + ascii + u"\U0001D11E" + ascii;
    const std::vector<std::string> events = Parsed(u"<r>" + text + u"</r>");
    ASSERT_EQ(5u, events.size());
    EXPECT_EQ("text " + Show(text), events[3]);
  }
}

TEST(ParserErrors, MalformedTextIsReportedAndStaysFailed) {
  const struct {
    std::u16string_view text;
    std::string error;
  } cases[] = {
      {u"<r>\n  <a></b>", "error 2:8"},
      {u"<r a='1' a='2'/>", "error 1:10"},
      {u"<r>&undefined;</r>", "error 1:4"},
      {u"<p:r/>", "error 1:1"},
      {u"<r><</r>", "error 1:5"},
      {u"<r/><s/>", "error 1:5"},
      {u"<r>\x01</r>", "error 1:4"},
      // Surrogates without their partner and NUL are no characters.
      {u"<r>\xD83D</r>", "error 1:4"},
      {u"<r>\xDE00</r>", "error 1:4"},
      {u"<r a='\xD83D\xD83D\xDE00'/>", "error 1:7"},
      {u"<r>\0</r>"sv, "error 1:4"},
      // As bytes, "<r/>" in UTF-16: not to be read as such.
      {u"<\0r\0/\0>\0"sv, "error 1:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.text));
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    EXPECT_EQ(NS_ERROR_XML_NOT_WELL_FORMED, ParseText(parser, c.text));
    const std::vector<std::string> events = sink->Events();
    ASSERT_LE(2u, events.size());
    EXPECT_EQ(c.error, events[events.size() - 2]);
    EXPECT_EQ("DidBuildModel", events.back());
    EXPECT_FALSE(sink->errorText.empty());
    EXPECT_EQ(NS_ERROR_XML_NOT_WELL_FORMED, ParseText(parser, u"<more/>"));
    EXPECT_EQ(events, sink->Events());
  }
}

// The first half of a pair waits for the second in the next piece; the end
// of the text is no second half.
TEST(ParserErrors, HalfAPairAtTheEndIsMalformed) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  EXPECT_EQ(NS_OK, ParseText(parser, u"<r/>\xD83D"));
  EXPECT_EQ(NS_ERROR_XML_NOT_WELL_FORMED, ParseText(parser, u"", true));
  const std::vector<std::string> events = sink->Events();
  EXPECT_EQ("error 1:5", events[events.size() - 2]);
}

TEST(ParserErrors, UnfinishedDocumentFailsOnTheLastCall) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  EXPECT_EQ(NS_OK, ParseText(parser, u"<r><a>"));
  EXPECT_EQ(NS_ERROR_XML_NOT_WELL_FORMED, ParseText(parser, u"", true));
  const std::vector<std::string> events = sink->Events();
  EXPECT_EQ("DidBuildModel", events.back());
  EXPECT_EQ(0u, events[events.size() - 2].rfind("error ", 0));
}

TEST(ParserErrors, HandlerFailureStopsTheParseForGood) {
  const std::u16string_view text =
      u"<?xml version='1.0'?><!DOCTYPE r><r>t<!--c--><?p d?><![CDATA[x]]><e/></r>";
  const std::string all[] = {
      "SetParser", "WillBuildModel", "xmldecl 1.0 - -1", "doctype r  ", "start r @1", "text t",
      "comment c", "pi p d",         "cdata x",          "start e @1",  "end e",      "end r"};
  // Each event in turn fails; nothing after it reaches the sink, not even
  // the end of the empty element whose start failed.
  for (size_t failing = 1; failing < std::size(all); ++failing) {
    SCOPED_TRACE(all[failing]);
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    sink->failOn = all[failing];
    EXPECT_EQ(kSinkFailure, ParseText(parser, text));
    std::vector<std::string> expected(all, all + failing + 1);
    expected.push_back("DidBuildModel");
    EXPECT_EQ(expected, sink->Events());
    EXPECT_EQ(kSinkFailure, ParseText(parser, u"<more/>", true));
    EXPECT_EQ(expected, sink->Events());
  }
}

TEST(ParserLimits, HostileNestingAndAttributesEndTheParse) {
  auto nested = [](size_t aDepth) {
    std::u16string text;
    for (size_t i = 0; i < aDepth; ++i) text += u"<a>";
    for (size_t i = 0; i < aDepth; ++i) text += u"</a>";
    return text;
  };
  auto attributes = [](size_t aCount) {
    std::u16string text = u"<r>";
    text += u"<a";
    for (size_t i = 0; i < aCount; ++i) {
      std::string name = " n" + std::to_string(i) + "=''";
      text.append(name.begin(), name.end());
    }
    return text + u"/></r>";
  };
  std::u16string laughs = u"<!DOCTYPE r [<!ENTITY l0 'ha'>";
  for (int i = 1; i <= 10; ++i) {
    const std::string entity = "<!ENTITY l" + std::to_string(i) + " '" + [i] {
      std::string refs;
      for (int j = 0; j < 10; ++j) refs += "&l" + std::to_string(i - 1) + ";";
      return refs;
    }() + "'>";
    laughs.append(entity.begin(), entity.end());
  }
  laughs += u"]><r>&l10;</r>";

  const struct {
    std::string what;
    std::u16string text;
    nsresult result;
  } cases[] = {
      {"256 levels", nested(256), NS_OK},
      {"257 levels", nested(257), NS_ERROR_XML_LIMIT_EXCEEDED},
      {"10,000 levels", nested(10000), NS_ERROR_XML_LIMIT_EXCEEDED},
      {"256 attributes", attributes(256), NS_OK},
      {"257 attributes", attributes(257), NS_ERROR_XML_LIMIT_EXCEEDED},
      {"100,000 attributes", attributes(100000), NS_ERROR_XML_LIMIT_EXCEEDED},
      {"entity expansion", laughs, NS_ERROR_XML_LIMIT_EXCEEDED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    EXPECT_EQ(c.result, ParseText(parser, c.text));
    for (const std::string& event : sink->Events()) {
      ASSERT_NE(0u, event.rfind("error", 0));
    }
    if (NS_FAILED(c.result)) {
      EXPECT_EQ(c.result, ParseText(parser, u"<more/>"));
    }
  }
}

TEST(ParserLimits, TooDeepElementIsNotHandedOn) {
  const std::vector<std::string> events = [] {
    std::u16string text;
    for (int i = 0; i < 300; ++i) text += u"<a>";
    return Parsed(text, NS_ERROR_XML_LIMIT_EXCEEDED);
  }();
  EXPECT_EQ(2u + 256u + 1u, events.size());
  EXPECT_EQ("DidBuildModel", events.back());
}

// A stream gives no second chance: the piece that completes a tag must
// bring its event, however long the tag was and however small the piece.
TEST(ParserDocument, ThePieceThatEndsATagBringsItsEvent) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  ASSERT_EQ(NS_OK, ParseText(parser, u"<stream>"));
  std::u16string tag = u"<message id='";
  tag.append(200, u'x');
  tag += u"'/";
  for (size_t at = 0; at < tag.size(); at += 10) {
    ASSERT_EQ(NS_OK, ParseText(parser, std::u16string_view(tag).substr(at, 10)));
  }
  EXPECT_EQ(NS_OK, ParseText(parser, u">"));
  const std::vector<std::string> events = sink->Events();
  EXPECT_EQ("end message", events.back());
}

TEST(ParserDocument, StartsWithTheFirstTextAndEndsOnce) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  EXPECT_EQ(sink->parser, parser.get());
  EXPECT_EQ(NS_OK, parser->SetDocumentCharset("UTF-8", nsIParser::kCharsetFromOtherComponent));
  EXPECT_EQ(NS_OK, ParseText(parser, u""));
  EXPECT_EQ((std::vector<std::string>{"SetParser"}), sink->Events());

  EXPECT_EQ(NS_OK, ParseText(parser, u"<r>"));
  EXPECT_EQ(NS_OK, ParseText(parser, u"<a/>"));
  EXPECT_EQ(NS_OK, ParseText(parser, u"</r>", true));
  EXPECT_EQ((std::vector<std::string>{"SetParser", "WillBuildModel", "start r @1", "start a @1",
                                      "end a", "end r", "DidBuildModel"}),
            sink->Events());
  EXPECT_EQ(NS_ERROR_UNEXPECTED, ParseText(parser, u"<r/>"));
  parser = nullptr;
  EXPECT_EQ("DidBuildModel", sink->Events().back());
  EXPECT_EQ(7u, sink->Events().size());
}

TEST(ParserDocument, DestroyedParserEndsTheDocumentItStarted) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  parser = nullptr;
  EXPECT_EQ((std::vector<std::string>{"SetParser"}), sink->Events());

  parser = NewParser(sink);
  EXPECT_EQ(NS_OK, ParseText(parser, u"<r>"));
  parser = nullptr;
  EXPECT_EQ("DidBuildModel", sink->Events().back());
}

// A stream restart: a handler of the old parser creates the next one with
// the same sink and drops the old one, which goes on to the end of its piece.
// The new parser must not start the sink's next document before it is fed.
TEST(ParserDocument, ParserReplacedFromInsideAHandler) {
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> current = NewParser(sink);
  sink->hookOn = "end proceed";
  sink->hook = [&] { current = NewParser(sink); };
  nsIParser* old = current;
  EXPECT_EQ(NS_OK, ParseText(old, u"<stream><proceed/><after/>"));
  EXPECT_EQ((std::vector<std::string>{"SetParser", "WillBuildModel", "start stream @1",
                                      "start proceed @1", "end proceed", "SetParser",
                                      "start after @1", "end after", "DidBuildModel"}),
            sink->Events());
  EXPECT_EQ(NS_OK, ParseText(current, u"<stream>"));
  const std::vector<std::string> events = sink->Events();
  EXPECT_EQ((std::vector<std::string>{"WillBuildModel", "start stream @1"}),
            std::vector<std::string>(events.end() - 2, events.end()));
}

class NotAnExpatSink final : public nsIContentSink {
 public:
  NS_DECL_ISUPPORTS
  nsresult WillParse() override { return NS_OK; }
  nsresult WillBuildModel() override { return NS_OK; }
  nsresult DidBuildModel() override { return NS_OK; }
  nsresult WillInterrupt() override { return NS_OK; }
  nsresult WillResume() override { return NS_OK; }
  nsresult SetParser(nsIParser*) override { return NS_OK; }
  void FlushPendingNotifications(int32_t) override {}
  nsresult SetDocumentCharset(const nsACString&) override { return NS_OK; }
  nsISupports* GetTarget() override { return nullptr; }

 private:
  ~NotAnExpatSink() override = default;
};

NS_IMPL_ISUPPORTS(NotAnExpatSink, nsIContentSink)

TEST(ParserErrors, CreationAndSinkMisuse) {
  void* result = &result;
  nsCOMPtr<RecordingSink> outer = new RecordingSink;
  EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
            NS_NewExpatParser(static_cast<nsIContentSink*>(outer), NS_GET_IID(nsIParser), &result));
  EXPECT_EQ(nullptr, result);

  nsCOMPtr<nsIParser> parser = do_CreateInstance<nsIParser>(NS_PARSER_CID);
  ASSERT_TRUE(parser);
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, ParseText(parser, u"<r/>"));
  nsCOMPtr<nsIContentSink> plain = new NotAnExpatSink;
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, parser->SetContentSink(plain));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, parser->SetContentSink(nullptr));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, ParseText(parser, u"<r/>"));
}

}  // namespace

namespace {

// The markup events of a record, without text, whose cutting may differ.
std::vector<std::string> Markup(const std::vector<std::string>& aEvents) {
  std::vector<std::string> markup;
  for (const std::string& event : aEvents) {
    if (event.rfind("text ", 0) != 0) markup.push_back(event);
  }
  return markup;
}

std::u16string Utf16(const std::string& aText) { return NS_ConvertUTF8toUTF16(aText); }

std::u16string StartTagWithAttributes(size_t aCount) {
  std::string tag = "<stream:stream xmlns='jabber:client' xmlns:stream='urn:s'";
  for (size_t i = 0; i < aCount; ++i)
    tag += " a" + std::to_string(i) + "='value " + std::to_string(i) + "'";
  return Utf16(tag + ">");
}

enum class Deferral { kLibrary, kWithout };

class ParserDeferral : public ::testing::TestWithParam<Deferral> {
 protected:
  void SetUp() override {
    if (GetParam() == Deferral::kWithout) mWithout = std::make_unique<nsExpatWithoutDeferral>();
  }
  std::unique_ptr<nsExpatWithoutDeferral> mWithout;
};

// Wherever a document is cut, the markup that the text so far completes has
// reached the sink when Parse returns: what a parser that reads the same
// text at once reports. Markup that holds what ends other markup ('>' in
// values, comments, instructions and CDATA) must not fool it.
TEST_P(ParserDeferral, MarkupArrivesWithThePieceThatCompletesIt) {
  const struct {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"a stream header of 200 attributes", StartTagWithAttributes(200) + u"<a/>"},
      {"'>' and the other quote in values",
       u"<r><a x='1>2\"3' y=\"'>'\">t</a><b z='&gt;&apos;'/></r>"},
      {"a comment with quotes and '>'", u"<r><!-- it's > \"so\" - > --><a/></r>"},
      {"an instruction with '>' and quotes", u"<?xml version='1.0'?><r><?p a>b 'c\"?><a/></r>"},
      {"CDATA that looks like a tag", u"<r><![CDATA[<a b='>]] ]>]]><c/>x<![CDATA[]]]]><d/></r>"},
      {"line breaks, references and characters of every length",
       u"<r>\r\n<a>&amp;&#x263A;\u00E9\u20AC\U0001D11E</a>\r<b/></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    nsCOMPtr<nsIParser> parser = NewParser(sink);
    for (size_t at = 0; at < c.text.size(); ++at) {
      ASSERT_EQ(NS_OK, ParseText(parser, std::u16string_view(c.text).substr(at, 1)));
      // A pair's first half waits for its second, as it would at once.
      if (at + 1 < c.text.size() && c.text[at] >= 0xD800 && c.text[at] <= 0xDBFF) continue;
      const std::vector<std::string> atOnce =
          Markup(Parsed(std::u16string_view(c.text).substr(0, at + 1)));
      ASSERT_EQ(atOnce, Markup(sink->Events())) << "after " << at + 1 << " units";
    }
  }
}

// A long tag cut into many pieces is read once its end has come, not again
// at every piece: its events come whole, with nothing lost on the way.
TEST_P(ParserDeferral, LongTagsInSmallPiecesArriveWhole) {
  std::u16string value(300000, u'v');
  value[1000] = u'>';
  const std::u16string tag = u"<r><a x='" + value + u"' y='" + value + u"'/></r>";
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  for (size_t at = 0; at < tag.size(); at += 511) {
    ASSERT_EQ(NS_OK, ParseText(parser, std::u16string_view(tag).substr(at, 511)));
  }
  const std::vector<std::string> events = sink->Events();
  ASSERT_EQ(6u, events.size());
  EXPECT_EQ("start a x=" + Show(value) + " y=" + Show(value) + " @1", events[3]);
}

INSTANTIATE_TEST_SUITE_P(, ParserDeferral,
                         ::testing::Values(Deferral::kLibrary, Deferral::kWithout),
                         [](const auto& aInfo) {
                           return aInfo.param == Deferral::kLibrary ? "WhereTheLibraryHasIt"
                                                                    : "LibraryWithout";
                         });

// The function comes from the library that is loaded, whatever header the
// build saw; Windows builds compile in Expat's sources, which have it.
TEST(ParserDeferralLookup, FindsWhatTheLoadedLibraryHas) {
  XML_Parser expat = XML_ParserCreate(nullptr);
#if defined(_WIN32)
  const bool libraryHasIt = true;
#else
  const bool libraryHasIt = dlsym(RTLD_DEFAULT, "XML_SetReparseDeferralEnabled") != nullptr;
#endif
  EXPECT_EQ(libraryHasIt, NS_ExpatUseDeferral(expat) != nullptr);
  {
    nsExpatWithoutDeferral without;
    EXPECT_EQ(nullptr, NS_ExpatUseDeferral(expat));
  }
  XML_ParserFree(expat);
}

constexpr char kMaxStanzaSetting[] = "xmpp.max_stanza_bytes";

class ParserStanzaLimit : public ::testing::TestWithParam<Deferral> {
 protected:
  void SetUp() override {
    if (GetParam() == Deferral::kWithout) mWithout = std::make_unique<nsExpatWithoutDeferral>();
  }
  void TearDown() override { NS_ClearPlatformSetting(kMaxStanzaSetting); }
  std::unique_ptr<nsExpatWithoutDeferral> mWithout;
};

// A stanza of `aBytes` bytes of UTF-8 with `aFill` in its body.
std::u16string Stanza(size_t aBytes, const std::string& aFill = "x") {
  const std::string open = "<m><b>";
  const std::string close = "</b></m>";
  std::string body;
  while (open.size() + body.size() + close.size() + aFill.size() <= aBytes) body += aFill;
  body.append(aBytes - open.size() - body.size() - close.size(), 'x');
  return Utf16(open + body + close);
}

TEST_P(ParserStanzaLimit, ChildOfTheRootLongerThanTheSettingEndsTheParse) {
  NS_SetPlatformSetting(kMaxStanzaSetting, "100");
  const std::u16string root = u"<?xml version='1.0'?><r a='1'>";
  const struct {
    const char* what;
    std::u16string text;
    nsresult result;
  } cases[] = {
      {"exactly the limit", root + Stanza(100) + Stanza(100), NS_OK},
      {"one byte more", root + Stanza(100) + Stanza(101), NS_ERROR_XML_LIMIT_EXCEEDED},
      {"bytes, not units", root + Stanza(100, "\u00E9") + Stanza(101, "\U0001D11E"),
       NS_ERROR_XML_LIMIT_EXCEEDED},
      {"a tag that never ends", root + u"<m a='" + std::u16string(5000, u'v'),
       NS_ERROR_XML_LIMIT_EXCEEDED},
      {"text, comments and instructions between stanzas do not count",
       root + std::u16string(1000, u' ') + Stanza(100) + u"<!--" + std::u16string(80, u'c') +
           u"-->" + u"<?p " + std::u16string(80, u'd') + u"?>" + std::u16string(1000, u'y') +
           Stanza(100),
       NS_OK},
      {"a comment longer than the limit", root + u"<!--" + std::u16string(200, u'c') + u"-->",
       NS_ERROR_XML_LIMIT_EXCEEDED},
  };
  for (const auto& c : cases) {
    for (const size_t piece : {c.text.size(), size_t{511}, size_t{1}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      nsCOMPtr<RecordingSink> sink = new RecordingSink;
      nsCOMPtr<nsIParser> parser = NewParser(sink);
      nsresult rv = NS_OK;
      for (size_t at = 0; at < c.text.size() && NS_SUCCEEDED(rv); at += piece) {
        rv = ParseText(parser, std::u16string_view(c.text).substr(at, piece));
      }
      EXPECT_EQ(c.result, rv);
      if (NS_FAILED(c.result)) {
        EXPECT_EQ("DidBuildModel", sink->Events().back());
        EXPECT_EQ(c.result, ParseText(parser, u"<more/>"));
      }
    }
  }
}

// An unfinished attribute value: the parser holds it without building
// anything, so that megabytes cost little here.
nsresult ParseUnfinishedValue(nsIParser* aParser, size_t aBytes) {
  nsresult rv = ParseText(aParser, u"<r><m a='");
  const std::u16string megabyte(size_t{1} << 20, u'v');
  for (size_t fed = 0; fed < aBytes && NS_SUCCEEDED(rv); fed += megabyte.size()) {
    rv = ParseText(aParser, std::u16string_view(megabyte).substr(0, aBytes - fed));
  }
  return rv;
}

TEST_P(ParserStanzaLimit, UnusableSettingMeansTheDefault) {
  for (const char* setting : {"", "0", "-5", "12abc", "abc"}) {
    SCOPED_TRACE(setting);
    NS_SetPlatformSetting(kMaxStanzaSetting, setting);
    nsCOMPtr<RecordingSink> sink = new RecordingSink;
    EXPECT_EQ(NS_OK, ParseUnfinishedValue(NewParser(sink), size_t{2} << 20));
  }
  // The default: 16 MiB, counted from the stanza's "<".
  NS_ClearPlatformSetting(kMaxStanzaSetting);
  nsCOMPtr<RecordingSink> sink = new RecordingSink;
  nsCOMPtr<nsIParser> parser = NewParser(sink);
  EXPECT_EQ(NS_OK, ParseUnfinishedValue(parser, (size_t{16} << 20) - 6));
  EXPECT_EQ(NS_ERROR_XML_LIMIT_EXCEEDED, ParseText(parser, u"v"));
}

INSTANTIATE_TEST_SUITE_P(, ParserStanzaLimit,
                         ::testing::Values(Deferral::kLibrary, Deferral::kWithout),
                         [](const auto& aInfo) {
                           return aInfo.param == Deferral::kLibrary ? "WhereTheLibraryHasIt"
                                                                    : "LibraryWithout";
                         });

}  // namespace
