#!/usr/bin/env python3
"""Writes the seeds of socket_transport_fuzzer into fuzz/corpus/socket_transport:
valid logins in the clear, through a proxy, with STARTTLS and with TLS from the
first byte, and the same bytes cut at odd places. The layout of an input is
described at the top of socket_transport_fuzzer.cpp."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "socket_transport")

START_TLS_AFTER, BURST, REFRESH_KEYS, OWNER_SENDS, OWNER_DISCONNECTS = 0, 252, 253, 254, 255
LONGEST = 251

PROXY = 0x01
END_CLOSE_NOTIFY, END_HALF_CLOSE, END_CLOSE, END_RESET = 0x00, 0x02, 0x04, 0x06
PROXY_REPLY_FIRST, ROOT_FIRST, OPTIONS, TLS12, IDLE_PARSERS = 0x08, 0x10, 0x20, 0x40, 0x80
STARTTLS, SSL = 0x01, 0x20


def root(n):
    return ("<?xml version='1.0'?>" if n == 1 else "") + (
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "id='s%d' from='example.test' version='1.0'>" % n)


def features(children):
    return "<stream:features>%s</stream:features>" % children


MECHS = ("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
         "<mechanism>PLAIN</mechanism></mechanisms>")
STARTTLS_FEATURE = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
PROCEED = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
SUCCESS = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
BIND = ("<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
        "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>")
BOUND = ("<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
         "<jid>alice@example.test/desk</jid></bind></iq><iq type='result' id='session_1'/>")
MESSAGE = ("<message from='bob@example.test/pda' to='alice@example.test/desk' type='chat' "
           "id='m1'><body>Fish &amp; chips, caf\u00e9 \u20ac \U0001F600</body></message>")
END = "</stream:stream>"


def login(first):
    """What the server sends from stream `first` on, after any TLS."""
    return [root(first) + features(MECHS), SUCCESS, root(first + 1) + features(BIND), BOUND,
            MESSAGE, END]


def chunk(data, cuts=None):
    """Steps that send `data` (bytes), cut every `cuts` bytes (or whole)."""
    steps = b""
    size = cuts or LONGEST
    for at in range(0, len(data), size):
        piece = data[at:at + size]
        steps += bytes([len(piece)]) + piece
    return steps


def burst(times, data):
    """A step that sends `data` 1 + 4 * `times` times over in one go."""
    return bytes([BURST, times, len(data)]) + data


def sends(parts, cuts=None):
    return b"".join(chunk(p.encode(), cuts) for p in parts)


def seed(name, road, choices, cut_seed, steps, inside=None):
    """`inside`: (event number, action) of the owner acting inside an
    observer call: 0 disconnect, 1 send, 2 both, 3 let go of the socket."""
    header = bytes([road, choices | (0x80 if inside else 0), cut_seed])
    if inside:
        header += bytes([inside[0] | inside[1] << 6])
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(header + steps)


os.makedirs(OUT, exist_ok=True)
seed("plain_login", END_CLOSE_NOTIFY, 0, 0, sends(login(1)))
seed("plain_login_odd_cuts", END_HALF_CLOSE, 0, 0, sends(login(1), 7))
seed("plain_login_bytewise_root", END_CLOSE, 0, 0,
     chunk(root(1).encode(), 1) + sends([features(MECHS)], 13) + sends(login(1)[1:]))
seed("plain_login_owner_acts", END_CLOSE, 0, 0,
     sends(login(1)[:4]) + bytes([OWNER_SENDS]) + sends([MESSAGE]) +
     bytes([OWNER_DISCONNECTS]) + sends([END]))
seed("plain_login_keep_alive_idle_parsers", END_RESET | OPTIONS | IDLE_PARSERS, 0, 0,
     sends(login(1), 29))
seed("plain_cut_in_a_stanza", END_RESET, 0, 0, sends([root(1), "<message><bo"]))
seed("plain_root_first", ROOT_FIRST | END_HALF_CLOSE, 0, 0,
     sends([features(MECHS)] + login(1)[1:], 40))

PROXY_OK = "HTTP/1.0 200 Connection established\r\nProxy-agent: fuzz/1.0\r\n\r\n"
seed("proxy_login", PROXY, 0, 0, sends([PROXY_OK] + login(1)))
seed("proxy_login_cut_in_the_reply", PROXY | END_CLOSE, 0, 0,
     chunk(PROXY_OK.encode(), 3) + sends(login(1), 17))
seed("proxy_reply_with_the_root", PROXY | END_HALF_CLOSE, 0, 0,
     sends([PROXY_OK + root(1) + features(MECHS)] + login(1)[1:]))
seed("proxy_refused", PROXY, 0, 0,
     sends(["HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Basic realm=\"p\"\r\n\r\n"]))
seed("proxy_lf_only", PROXY | END_RESET, 0, 0, sends(["HTTP/1.1 200 OK\n\n" + root(1)]))

seed("starttls_login", END_CLOSE_NOTIFY, STARTTLS, 0,
     sends([root(1) + features(STARTTLS_FEATURE + MECHS)]) +
     bytes([START_TLS_AFTER]) + chunk(PROCEED.encode()) + sends(login(2)))
seed("starttls_login_cut_records", END_HALF_CLOSE, STARTTLS, 5,
     sends([root(1) + features(STARTTLS_FEATURE + MECHS)], 11) +
     bytes([START_TLS_AFTER]) + chunk(PROCEED.encode()) + sends(login(2), 23))
seed("starttls_refused_tls12", END_CLOSE | TLS12, STARTTLS, 9,
     sends([root(1) + features(STARTTLS_FEATURE + MECHS)]) +
     bytes([START_TLS_AFTER]) + chunk(PROCEED.encode()) + sends(login(2)[:2]))
seed("ssl_login", END_CLOSE_NOTIFY, SSL, 0, sends(login(1)))
seed("ssl_login_cut_records_key_update", END_HALF_CLOSE, SSL, 3,
     sends(login(1)[:3], 31) + bytes([REFRESH_KEYS]) + sends(login(1)[3:], 31))
seed("ssl_tls12_renegotiation", END_CLOSE_NOTIFY | TLS12, SSL, 0,
     sends(login(1)[:4]) + bytes([REFRESH_KEYS]) + sends(login(1)[4:]))
seed("ssl_through_proxy", PROXY | PROXY_REPLY_FIRST, SSL, 0, sends(login(1)))
seed("ssl_through_proxy_fuzzed_reply", PROXY | END_RESET, SSL, 7,
     bytes([START_TLS_AFTER]) + chunk(PROXY_OK.encode()) + sends(login(1), 50))

# Far more than one read of the transport and its read-ahead limit.
STANZA = ("<message from='bob@example.test/pda' to='alice@example.test/desk' type='chat'>"
          "<body>" + "x" * 120 + "</body></message>").encode()
seed("plain_burst_after_login", END_HALF_CLOSE, 0, 0,
     sends(login(1)[:4]) + burst(255, STANZA) + sends([END]))
seed("ssl_burst_after_login", END_CLOSE_NOTIFY, SSL, 0,
     sends(login(1)[:4]) + burst(200, STANZA) + burst(3, b" ") + sends([END]))

# The owner acting from inside the observer's calls: the events of a plain
# login are numbered from 0 (STATUS_RESOLVING); 4 is the server's root, 8
# the SASL success, 20 OnReady, 21 the message.
seed("inside_release_at_the_root", END_HALF_CLOSE, 0, 0, sends(login(1)), (4, 3))
seed("inside_disconnect_and_send_at_success", END_CLOSE, 0, 0, sends(login(1)), (8, 2))
seed("inside_disconnect_when_ready", END_HALF_CLOSE, 0, 0, sends(login(1)), (20, 0))
seed("inside_release_at_a_message_tls", END_CLOSE_NOTIFY, SSL, 0, sends(login(1)), (21, 3))
# Once failed: the owner's Disconnect from inside the call that shows
# STARTTLS's "proceed" was followed by the socket's own TLS start and a new
# stream header, and a failure the owner heard after STATUS_DISCONNECTED.
STARTTLS_FIRST = sends([root(1) + features(STARTTLS_FEATURE + MECHS)])
seed("inside_disconnect_at_proceed", END_CLOSE_NOTIFY, STARTTLS, 0,
     STARTTLS_FIRST + bytes([START_TLS_AFTER]) + chunk(PROCEED.encode()) + sends(login(2)), (8, 0))
