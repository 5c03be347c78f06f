// Expat's build settings for the Windows build, the ones Debian's own build
// of the library uses: parameter entities and namespaces on, 1024 bytes of
// context kept around the parse position. Stream positions are 64-bit
// (XML_LARGE_SIZE), which the build defines for Expat and its users alike.
#ifndef EXPAT_CONFIG_H
#define EXPAT_CONFIG_H 1

#define BYTEORDER 1234
#define XML_CONTEXT_BYTES 1024
#define XML_DTD 1
#define XML_NS 1

#endif
