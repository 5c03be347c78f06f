// For tests and fuzzers: whether a parser has let go of Expat's parser
// between stanzas, as it does when it has had nothing to read for the time
// that xmpp.parser_idle_ms sets (nsPlatformSettings.h).
#pragma once

class nsIParser;

// True for the platform's parser while it holds no Expat parser in the
// middle of its document; false for any other.
bool NS_ExpatParserIsIdle(nsIParser* aParser);
