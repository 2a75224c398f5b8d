// libxml2 is opened at the first document, not linked: it and the libraries
// it pulls in (ICU, the C++ runtime, liblzma, zlib) would otherwise be
// loaded and relocated at every start. Stand-ins for the functions this
// program calls (see lib/base/dynlib.h).
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

#include "lib/base/dynlib.h"

namespace {

zl::dl::Library& libxml2() {
  static zl::dl::Library lib("libxml2.so.2");
  return lib;
}

// Frees through libxml2's own deallocator (its variable xmlFree).
void free_through_libxml2(void* mem) {
  // The symbol is a variable that holds a function pointer, so the look-up gives the variable's
  // address and the call goes through one more level. The address is kept after the first call,
  // but the pointer in it is read anew each time, so a deallocator set later in libxml2 is still
  // the one used.
  static xmlFreeFunc* const real = static_cast<xmlFreeFunc*>(libxml2().symbol("xmlFree"));
  (*real)(mem);
}

}  // namespace

ZL_DL_STANDIN xmlFreeFunc xmlFree = free_through_libxml2;

// Like the other forwarding functions here, this has libxml2's own signature and passes arguments
// and result on unchanged. A text node added beside another may be merged into it and freed, so
// cur must not be used after the call unless it is known not to be text.
ZL_DL_STANDIN xmlNodePtr xmlAddChild(xmlNodePtr parent, xmlNodePtr cur) {
  return ZL_DL_REAL(libxml2(), xmlAddChild)(parent, cur);
}

ZL_DL_STANDIN xmlNodePtr xmlAddNextSibling(xmlNodePtr cur, xmlNodePtr elem) {
  return ZL_DL_REAL(libxml2(), xmlAddNextSibling)(cur, elem);
}

ZL_DL_STANDIN xmlNodePtr xmlAddPrevSibling(xmlNodePtr cur, xmlNodePtr elem) {
  return ZL_DL_REAL(libxml2(), xmlAddPrevSibling)(cur, elem);
}

// With a null encoder, as canonical() passes, the buffer keeps the UTF-8 bytes unconverted.
ZL_DL_STANDIN xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder) {
  return ZL_DL_REAL(libxml2(), xmlAllocOutputBuffer)(encoder);
}

ZL_DL_STANDIN int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback is_visible_callback,
                                 void* user_data, int mode, xmlChar** inclusive_ns_prefixes,
                                 int with_comments, xmlOutputBufferPtr buf) {
  return ZL_DL_REAL(libxml2(), xmlC14NExecute)(doc, is_visible_callback, user_data, mode,
                                               inclusive_ns_prefixes, with_comments, buf);
}

ZL_DL_STANDIN xmlParserCtxtPtr xmlCreatePushParserCtxt(xmlSAXHandlerPtr sax, void* user_data,
                                                       const char* chunk, int size,
                                                       const char* filename) {
  return ZL_DL_REAL(libxml2(), xmlCreatePushParserCtxt)(sax, user_data, chunk, size, filename);
}

// The error belongs to the context, so its message must be copied before xmlFreeParserCtxt, as
// finish_parse does.
ZL_DL_STANDIN xmlErrorPtr xmlCtxtGetLastError(void* ctx) {
  return ZL_DL_REAL(libxml2(), xmlCtxtGetLastError)(ctx);
}

// The length is an int, which is why parse() refuses input above INT32_MAX before it casts the
// size.
ZL_DL_STANDIN xmlDocPtr xmlCtxtReadMemory(xmlParserCtxtPtr ctxt, const char* buffer, int size,
                                          const char* URL, const char* encoding, int options) {
  return ZL_DL_REAL(libxml2(), xmlCtxtReadMemory)(ctxt, buffer, size, URL, encoding, options);
}

ZL_DL_STANDIN int xmlCtxtUseOptions(xmlParserCtxtPtr ctxt, int options) {
  return ZL_DL_REAL(libxml2(), xmlCtxtUseOptions)(ctxt, options);
}

ZL_DL_STANDIN xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int recursive) {
  return ZL_DL_REAL(libxml2(), xmlDocCopyNode)(node, doc, recursive);
}

ZL_DL_STANDIN xmlNodePtr xmlDocGetRootElement(const xmlDoc* doc) {
  return ZL_DL_REAL(libxml2(), xmlDocGetRootElement)(doc);
}

ZL_DL_STANDIN xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root) {
  return ZL_DL_REAL(libxml2(), xmlDocSetRootElement)(doc, root);
}

// Frees the tree with its linked nodes, so node pointers kept by runs, cells or tables dangle
// afterwards. The object that _private points to is left alone.
ZL_DL_STANDIN void xmlFreeDoc(xmlDocPtr cur) { return ZL_DL_REAL(libxml2(), xmlFreeDoc)(cur); }

// Does not unlink the node first; xml::remove calls xmlUnlinkNode before it, or the neighbours
// would keep pointers to freed memory.
ZL_DL_STANDIN void xmlFreeNode(xmlNodePtr cur) { return ZL_DL_REAL(libxml2(), xmlFreeNode)(cur); }

// Leaves the parsed document alone, so finish_parse still has to free or hand over the xmlDoc
// after this call.
ZL_DL_STANDIN void xmlFreeParserCtxt(xmlParserCtxtPtr ctxt) {
  return ZL_DL_REAL(libxml2(), xmlFreeParserCtxt)(ctxt);
}

// A null nameSpace asks for an attribute in no namespace, which is how attr() and has_attr() look
// names up.
ZL_DL_STANDIN xmlAttrPtr xmlHasNsProp(const xmlNode* node, const xmlChar* name,
                                      const xmlChar* nameSpace) {
  return ZL_DL_REAL(libxml2(), xmlHasNsProp)(node, name, nameSpace);
}

ZL_DL_STANDIN void xmlInitParser() { return ZL_DL_REAL(libxml2(), xmlInitParser)(); }

ZL_DL_STANDIN xmlNodePtr xmlNewCDataBlock(xmlDocPtr doc, const xmlChar* content, int len) {
  return ZL_DL_REAL(libxml2(), xmlNewCDataBlock)(doc, content, len);
}

ZL_DL_STANDIN xmlDocPtr xmlNewDoc(const xmlChar* version) {
  return ZL_DL_REAL(libxml2(), xmlNewDoc)(version);
}

ZL_DL_STANDIN xmlNodePtr xmlNewDocComment(xmlDocPtr doc, const xmlChar* content) {
  return ZL_DL_REAL(libxml2(), xmlNewDocComment)(doc, content);
}

ZL_DL_STANDIN xmlNodePtr xmlNewDocNode(xmlDocPtr doc, xmlNsPtr ns, const xmlChar* name,
                                       const xmlChar* content) {
  return ZL_DL_REAL(libxml2(), xmlNewDocNode)(doc, ns, name, content);
}

ZL_DL_STANDIN xmlNodePtr xmlNewDocPI(xmlDocPtr doc, const xmlChar* name, const xmlChar* content) {
  return ZL_DL_REAL(libxml2(), xmlNewDocPI)(doc, name, content);
}

// Takes a length and needs no terminating zero, so new_text can pass the bytes of a string_view
// directly.
ZL_DL_STANDIN xmlNodePtr xmlNewDocTextLen(xmlDocPtr doc, const xmlChar* content, int len) {
  return ZL_DL_REAL(libxml2(), xmlNewDocTextLen)(doc, content, len);
}

ZL_DL_STANDIN xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar* href, const xmlChar* prefix) {
  return ZL_DL_REAL(libxml2(), xmlNewNs)(node, href, prefix);
}

// Adds the attribute without looking for one of the same name. That suits copy_node, which fills a
// new element; set_attr goes through xmlSetNsProp, which replaces an existing value.
ZL_DL_STANDIN xmlAttrPtr xmlNewNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar* name,
                                      const xmlChar* value) {
  return ZL_DL_REAL(libxml2(), xmlNewNsProp)(node, ns, name, value);
}

ZL_DL_STANDIN xmlParserCtxtPtr xmlNewParserCtxt() {
  return ZL_DL_REAL(libxml2(), xmlNewParserCtxt)();
}

ZL_DL_STANDIN xmlNodePtr xmlNewReference(const xmlDoc* doc, const xmlChar* name) {
  return ZL_DL_REAL(libxml2(), xmlNewReference)(doc, name);
}

// The string is allocated by libxml2 and must be released through xmlFree. It may be null for an
// empty value, which attr() turns into "".
ZL_DL_STANDIN xmlChar* xmlNodeListGetString(xmlDocPtr doc, const xmlNode* list, int inLine) {
  return ZL_DL_REAL(libxml2(), xmlNodeListGetString)(doc, list, inLine);
}

// Frees the buffer along with its content, so canonical() copies the bytes into its own string
// before closing.
ZL_DL_STANDIN int xmlOutputBufferClose(xmlOutputBufferPtr out) {
  return ZL_DL_REAL(libxml2(), xmlOutputBufferClose)(out);
}

ZL_DL_STANDIN const xmlChar* xmlOutputBufferGetContent(xmlOutputBufferPtr out) {
  return ZL_DL_REAL(libxml2(), xmlOutputBufferGetContent)(out);
}

ZL_DL_STANDIN size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out) {
  return ZL_DL_REAL(libxml2(), xmlOutputBufferGetSize)(out);
}

ZL_DL_STANDIN int xmlParseChunk(xmlParserCtxtPtr ctxt, const char* chunk, int size, int terminate) {
  return ZL_DL_REAL(libxml2(), xmlParseChunk)(ctxt, chunk, size, terminate);
}

ZL_DL_STANDIN int xmlRemoveProp(xmlAttrPtr cur) {
  return ZL_DL_REAL(libxml2(), xmlRemoveProp)(cur);
}

// Flushes what is still buffered, so the output of serialize() is complete only after this call,
// and a write error may first show here.
ZL_DL_STANDIN int xmlSaveClose(xmlSaveCtxtPtr ctxt) {
  return ZL_DL_REAL(libxml2(), xmlSaveClose)(ctxt);
}

ZL_DL_STANDIN long xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc) {
  return ZL_DL_REAL(libxml2(), xmlSaveDoc)(ctxt, doc);
}

ZL_DL_STANDIN xmlSaveCtxtPtr xmlSaveToIO(xmlOutputWriteCallback iowrite,
                                         xmlOutputCloseCallback ioclose, void* ioctx,
                                         const char* encoding, int options) {
  return ZL_DL_REAL(libxml2(), xmlSaveToIO)(iowrite, ioclose, ioctx, encoding, options);
}

ZL_DL_STANDIN xmlNsPtr xmlSearchNs(xmlDocPtr doc, xmlNodePtr node, const xmlChar* nameSpace) {
  return ZL_DL_REAL(libxml2(), xmlSearchNs)(doc, node, nameSpace);
}

// May return a default namespace without a prefix. Attributes cannot use one, so resolve_ns then
// declares a prefixed one.
ZL_DL_STANDIN xmlNsPtr xmlSearchNsByHref(xmlDocPtr doc, xmlNodePtr node, const xmlChar* href) {
  return ZL_DL_REAL(libxml2(), xmlSearchNsByHref)(doc, node, href);
}

ZL_DL_STANDIN void xmlSetNs(xmlNodePtr node, xmlNsPtr ns) {
  return ZL_DL_REAL(libxml2(), xmlSetNs)(node, ns);
}

ZL_DL_STANDIN xmlAttrPtr xmlSetNsProp(xmlNodePtr node, xmlNsPtr ns, const xmlChar* name,
                                      const xmlChar* value) {
  return ZL_DL_REAL(libxml2(), xmlSetNsProp)(node, ns, name, value);
}

ZL_DL_STANDIN int xmlStrEqual(const xmlChar* str1, const xmlChar* str2) {
  return ZL_DL_REAL(libxml2(), xmlStrEqual)(str1, str2);
}

// Detaches without freeing: the caller then has to link the node again or free it.
ZL_DL_STANDIN void xmlUnlinkNode(xmlNodePtr cur) {
  return ZL_DL_REAL(libxml2(), xmlUnlinkNode)(cur);
}
