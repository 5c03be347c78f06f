#!/usr/bin/env bash
# Fails when an #include crosses the tree's layering:
# - platform/ builds on nothing of the module (src/, public/);
# - src/xml writes and reads the stream's XML and knows nothing of the
#   socket in src/xmpp;
# - the Skype adapter and the XMPP connection share nothing: no include
#   between src/skype and src/xmpp, src/xml, src/negotiation, src/sasl (nor
#   of the other side's interfaces in public/);
# - src/sasl holds the mechanisms alone: it uses neither the negotiation
#   that drives them nor the socket or its XML;
# - src/text, the cleaning of outside words for a person, uses nothing
#   else of src/;
# - tools/ are hosts and reach neither src/xmpp nor src/negotiation.
# The module's headers are included by their folder under src/
# ("xmpp/imXmppSocket.h"), its interfaces and the platform's by their name.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0

# forbid MODE WHY PATTERN FOLDER...: every include in the sources under the
# folders whose quoted name matches the extended regular expression PATTERN.
# MODE "fail" fails the check; "report" only shows them.
forbid() {
  local mode=$1 why=$2 pattern=$3
  shift 3
  local found
  if found=$(grep -rnE --include='*.h' --include='*.cpp' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)\"" "$@"); then
    if [ "$mode" = fail ]; then
      echo "include check: $why" >&2
      failed=1
    else
      echo "include check (reported, not failing): $why" >&2
    fi
    echo "$found" >&2
  fi
}

module='(module|xmpp|xml|negotiation|sasl|skype|text)/[^"]*|im[A-Z][^"/]*\.h'
xmpp='(xmpp|xml|negotiation|sasl)/[^"]*|imIXmpp[^"]*\.h'
skype='skype/[^"]*|imISkype[^"]*\.h'

forbid fail "platform/ includes the module's headers" "$module" platform
forbid fail "src/skype includes the XMPP connection's headers" "$xmpp" src/skype
forbid fail "the XMPP connection includes the Skype adapter's headers" "$skype" \
  src/xmpp src/xml src/negotiation src/sasl
forbid fail "tools/ includes src/xmpp or src/negotiation" '(xmpp|negotiation)/[^"]*' tools
forbid fail "src/xml includes src/xmpp" '(xmpp|negotiation)/[^"]*' src/xml
forbid fail "src/sasl includes the negotiation, the socket or its XML" \
  '(xmpp|xml|negotiation)/[^"]*' src/sasl
forbid fail "src/text includes the rest of src/" \
  '(module|xmpp|xml|negotiation|sasl|skype)/[^"]*' src/text

exit "$failed"
