// The request documents that go with every fetch of a dynamic file: a small XML document saying
// which kind of file is wanted, through which navigation, and which data the slide hands back
// (session fields, file fields and the field the user entered). Each writer builds the document as
// a tree of XML nodes, writes it in the request view and replaces the whole content of the target
// stream with its bytes, preceded by the byte-order mark: UTF-8 (encoding 101) or UTF-16
// little-endian (102).
//
// Data sets and entries are optional in effect: an uninitialised set or entry contributes no field.
// An initialised set must hold 1 to 16 pairs and be complete. Any failure returns 0 and leaves the
// stream as it was. The unit keeps no objects: its state is its cruising flag.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"

constexpr int32_t ksdlreq_encoding_utf8 = 101;
constexpr int32_t ksdlreq_encoding_utf16 = 102;
constexpr int32_t ksdlreq_max_fields = 16;

int32_t ksdlreq_unit_takeoff();
int32_t ksdlreq_unit_landing();
int32_t ksdlreq_unit_is_cruising();

// wanted 'ksdl-document', navigation 'open': session fields only.
int32_t ksdlreq_forge_request_document_open(mstream_handle stream, uint32_t session_set,
                                            int32_t encoding);
// navigation 'button': session fields, file fields and the entry's field.
int32_t ksdlreq_forge_request_document_button(mstream_handle stream, uint32_t session_set,
                                              uint32_t file_set, uint32_t entry, int32_t encoding);
// navigation 'next': session and file fields.
int32_t ksdlreq_forge_request_document_next(mstream_handle stream, uint32_t session_set,
                                            uint32_t file_set, int32_t encoding);
// navigation 'redirect': session and file fields.
int32_t ksdlreq_forge_request_document_redirect(mstream_handle stream, uint32_t session_set,
                                                uint32_t file_set, int32_t encoding);
// wanted 'auxiliary-file', kind 'image': session and file fields.
int32_t ksdlreq_forge_request_image_file(mstream_handle stream, uint32_t session_set,
                                         uint32_t file_set, int32_t encoding);
