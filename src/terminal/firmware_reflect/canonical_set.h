#pragma once
// The canonical bytes of a schema and its fingerprint: the same files always give the same
// bytes, whatever order or repetition they arrived in.
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.pb.h>

#include "terminal/starlink/descriptor_pools.h"
#include "utils/result.h"

namespace palox::firmware_reflect {

// Files by name (byte order; "" for a file without a name), one per name.
using FileSet = std::map<std::string, google::protobuf::FileDescriptorProto>;

// Decodes one serialized FileDescriptorProto, keeping only its standard fields.
utils::Result<google::protobuf::FileDescriptorProto> decode_file(std::string_view bytes);

// Adds or replaces the file under its name; true when the name is new.
bool add_file(FileSet& files, google::protobuf::FileDescriptorProto file);

// The files in name order, encoded as a FileDescriptorSet.
std::string canonical_descriptor_set(const FileSet& files);

// The files of a serialized FileDescriptorSet (a later file of a name replaces an earlier one).
utils::Result<FileSet> files_of_set(std::string_view set_bytes);

// The first 12 characters of the lowercase hexadecimal SHA-256 of the bytes.
std::string schema_fingerprint(std::string_view bytes);

// A pool of the files, or the first build error (a missing import, an import cycle, a file
// importing itself, a clash of names), without any log line of the protobuf library.
utils::Result<std::unique_ptr<starlink::SchemaPool>> build_pool(const FileSet& files);

}  // namespace palox::firmware_reflect
