// The compound-file layer over libgsf: the one source file that includes its
// GLib headers.
#include "qvn/system/compound_file.h"
#include "qvn/memory/hugepages.h"

#include <gsf/gsf.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace qvn {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Bytes read from a stream per call.
constexpr gsf_off_t kReadChunk = 1 << 20;
// Buffer of the file a compound file is written to.
constexpr size_t kWriteBuffer = 1 << 20;

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // Damaged files are expected input: the library's complaints about them
    // are not for the terminal.
    for (const char* domain : {"libgsf:msole", "libgsf"})
      g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

// Drops a GObject reference at the end of the scope.
template <class T>
class Ref {
 public:
  explicit Ref(T* object) : object_(object) {}
  ~Ref() {
    if (object_) g_object_unref(object_);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
};

bool WriteStream(GsfOutfile* file, const CompoundEntry& entry, const std::string& name) {
  Ref<GsfOutput> stream(gsf_outfile_new_child(file, name.c_str(), FALSE));
  if (!stream.get()) return false;
  const auto write = [&stream](std::string_view bytes) {
    return bytes.empty() ||
           gsf_output_write(stream.get(), bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
  };
  bool written = entry.pieces.empty() ? write(entry.data) : true;
  for (size_t i = 0; written && i < entry.pieces.size(); ++i) written = write(entry.pieces[i]);
  return gsf_output_close(stream.get()) && written;
}

// Writes the entries from `at` that lie inside the storage `prefix` (a path
// ending in '/', empty for the root) into `file`; at ends after them.
bool WriteEntries(GsfOutfile* file, const std::vector<CompoundEntry>& entries, size_t& at, const std::string& prefix) {
  bool ok = true;
  while (at < entries.size() && entries[at].path.compare(0, prefix.size(), prefix) == 0) {
    const CompoundEntry& e = entries[at++];
    const std::string name = e.path.substr(prefix.size());
    if (name.empty() || name.find('/') != std::string::npos) return false;  // its storage did not come first
    if (!e.storage) {
      ok = WriteStream(file, e, name) && ok;
      continue;
    }
    Ref<GsfOutfile> child(GSF_OUTFILE(gsf_outfile_new_child(file, name.c_str(), TRUE)));
    if (!child.get()) return false;
    if (e.data.size() == 16)
      gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child.get()), reinterpret_cast<const guint8*>(e.data.data()));
    ok = WriteEntries(child.get(), entries, at, e.path + "/") && ok;
    ok = gsf_output_close(GSF_OUTPUT(child.get())) && ok;
  }
  return ok;
}

// Writes the entries as a compound file into the sink and closes it.
bool WriteStreams(GsfOutput* sink, const std::vector<CompoundEntry>& entries) {
  bool ok = true;
  {
    Ref<GsfOutfile> file(gsf_outfile_msole_new(sink));
    if (!file.get()) {
      gsf_output_close(sink);
      return false;
    }
    size_t at = 0;
    ok = WriteEntries(file.get(), entries, at, "") && at == entries.size();
    ok = gsf_output_close(GSF_OUTPUT(file.get())) && ok;
  }
  if (!gsf_output_is_closed(sink)) ok = gsf_output_close(sink) && ok;
  return ok;
}

// A compound file held in memory, opened for reading; no root when the
// bytes are not a readable compound file.
class Opened {
 public:
  explicit Opened(std::string_view fileBytes)
      : input_(IsCompoundFile(fileBytes) ? (InitGsf(), gsf_input_memory_new(reinterpret_cast<const guint8*>(fileBytes.data()),
                                                                             gsf_off_t(fileBytes.size()), FALSE))
                                         : nullptr),
        file_(input_.get() ? OpenMsole(input_.get()) : nullptr) {}
  GsfInfile* root() const { return file_.get(); }

 private:
  static GsfInfile* OpenMsole(GsfInput* input) {
    GError* error = nullptr;
    GsfInfile* file = gsf_infile_msole_new(input, &error);
    if (error) g_error_free(error);
    return file;
  }
  Ref<GsfInput> input_;
  Ref<GsfInfile> file_;
};

std::vector<CompoundEntry> StreamEntries(const std::vector<std::pair<std::string, std::string_view>>& streams) {
  std::vector<CompoundEntry> entries;
  for (const auto& [name, bytes] : streams) entries.push_back({name, false, {}, {bytes}});
  return entries;
}

bool ReadWhole(GsfInput* stream, size_t limit, std::string& out) {
  const gsf_off_t size = gsf_input_size(stream);
  if (size < 0 || uint64_t(size) > limit) return false;
  out.assign(size_t(size), '\0');
  for (gsf_off_t done = 0; done < size;) {
    const gsf_off_t n = std::min(kReadChunk, size - done);
    if (!gsf_input_read(stream, size_t(n), reinterpret_cast<guint8*>(out.data() + done))) return false;
    done += n;
  }
  return true;
}

// The storage and everything below it, depth first. Nesting is bounded: a
// damaged directory cannot lead the reading on for ever.
bool ReadTree(GsfInfile* storage, const std::string& path, size_t limit, int depth, std::vector<CompoundEntry>& out) {
  if (depth > 32) return false;
  CompoundEntry self{path, true, {}};
  guint8 clsid[16];
  if (GSF_IS_INFILE_MSOLE(storage) && gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage), clsid))
    self.data.assign(reinterpret_cast<const char*>(clsid), 16);
  if (self.data == std::string(16, '\0')) self.data.clear();
  out.push_back(std::move(self));
  const int n = gsf_infile_num_children(storage);
  for (int i = 0; i < n; ++i) {
    const char* name = gsf_infile_name_by_index(storage, i);
    Ref<GsfInput> child(gsf_infile_child_by_index(storage, i));
    if (!name || !child.get()) return false;
    const std::string childPath = path + "/" + name;
    // The library opens streams as files too: a stream has -1 children.
    if (GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0) {
      if (!ReadTree(GSF_INFILE(child.get()), childPath, limit, depth + 1, out)) return false;
    } else {
      CompoundEntry stream{childPath, false, {}};
      if (!ReadWhole(child.get(), limit, stream.data)) return false;
      out.push_back(std::move(stream));
    }
  }
  return true;
}

// Whether the file's directory has a stream or storage entry of that
// (ASCII) name, whether or not the library opens it: it leaves out entries
// whose size or chain does not hold up. Directory entries are 128 bytes at
// offsets that are multiples of 128: the name in UTF-16 with its
// terminator, the name's byte count at 64 and the entry's type (1 storage,
// 2 stream) at 66.
bool DirectoryNames(std::string_view file, std::string_view name) {
  constexpr size_t kEntry = 128, kHeader = 512;
  if (name.empty() || name.size() > 31) return false;
  const size_t nameBytes = (name.size() + 1) * 2;
  for (size_t at = kHeader; at + kEntry <= file.size(); at += kEntry) {
    const auto* e = reinterpret_cast<const unsigned char*>(file.data() + at);
    if (size_t(e[64] | (e[65] << 8)) != nameBytes || (e[66] != 1 && e[66] != 2)) continue;
    bool same = e[name.size() * 2] == 0 && e[name.size() * 2 + 1] == 0;
    for (size_t i = 0; same && i < name.size(); ++i)
      same = e[2 * i] == static_cast<unsigned char>(name[i]) && e[2 * i + 1] == 0;
    if (same) return true;
  }
  return false;
}

}  // namespace

bool IsCompoundFile(std::string_view fileBytes) {
  return fileBytes.size() >= sizeof kSignature && std::memcmp(fileBytes.data(), kSignature, sizeof kSignature) == 0;
}

CompoundStatus ReadCompoundStream(std::string_view fileBytes, std::string_view name, std::string& out) {
  return ReadCompoundStream(fileBytes, name, out, 0, {});
}

CompoundStatus ReadCompoundStream(std::string_view fileBytes, std::string_view name, std::string& out,
                                  size_t headSize, const std::function<bool(std::string_view head)>& accept) {
  const Opened file(fileBytes);
  if (!file.root()) return CompoundStatus::Damaged;
  const std::string child(name);
  Ref<GsfInput> stream(gsf_infile_child_by_name(file.root(), child.c_str()));
  // The library does not open a stream whose size or chain does not hold
  // up: one the directory names is damaged, not missing.
  if (!stream.get()) return DirectoryNames(fileBytes, name) ? CompoundStatus::Damaged : CompoundStatus::NoStream;
  const gsf_off_t size = gsf_input_size(stream.get());
  if (size < 0 || uint64_t(size) > fileBytes.size()) return CompoundStatus::Damaged;
  // Appended chunk by chunk from the library's own buffer, never zeroed
  // first: a stream may hold a picture of tens of megabytes.
  std::string bytes;
  const auto append = [&](size_t n) {
    const guint8* chunk = gsf_input_read(stream.get(), n, nullptr);
    if (chunk) bytes.append(reinterpret_cast<const char*>(chunk), n);
    return chunk != nullptr;
  };
  const size_t head = std::min<size_t>(size_t(size), accept ? headSize : 0);
  if (accept) {
    if (head > 0 && !append(head)) return CompoundStatus::Damaged;
    if (!accept(bytes)) return CompoundStatus::Damaged;
  }
  bytes.reserve(size_t(size));
  AdviseHugePages(bytes.data() + bytes.size(), size_t(size) - bytes.size());
  for (gsf_off_t done = gsf_off_t(head); done < size;) {
    const gsf_off_t n = std::min(kReadChunk, size - done);
    if (!append(size_t(n))) return CompoundStatus::Damaged;
    done += n;
  }
  out = std::move(bytes);
  return CompoundStatus::Ok;
}

bool BuildCompoundFile(const std::vector<std::pair<std::string, std::string_view>>& streams, std::string& out) {
  return BuildCompoundFile(StreamEntries(streams), out);
}

bool WriteCompoundFile(int fd, const std::vector<std::pair<std::string, std::string_view>>& streams) {
  return WriteCompoundFile(fd, StreamEntries(streams));
}

CompoundStatus ReadCompoundStorage(std::string_view fileBytes, std::string_view name, std::vector<CompoundEntry>& out) {
  const Opened file(fileBytes);
  if (!file.root()) return CompoundStatus::Damaged;
  const std::string child(name);
  Ref<GsfInput> storage(gsf_infile_child_by_name(file.root(), child.c_str()));
  if (!storage.get() || !GSF_IS_INFILE(storage.get()) || gsf_infile_num_children(GSF_INFILE(storage.get())) < 0)
    return CompoundStatus::NoStream;
  std::vector<CompoundEntry> entries;
  if (!ReadTree(GSF_INFILE(storage.get()), child, fileBytes.size(), 0, entries)) return CompoundStatus::Damaged;
  out = std::move(entries);
  return CompoundStatus::Ok;
}

bool BuildCompoundFile(const std::vector<CompoundEntry>& streams, std::string& out) {
  InitGsf();
  Ref<GsfOutput> memory(gsf_output_memory_new());
  if (!memory.get() || !WriteStreams(memory.get(), streams)) return false;
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.get()));
  const gsf_off_t size = gsf_output_size(memory.get());
  if (!bytes || size <= 0) return false;
  out.assign(reinterpret_cast<const char*>(bytes), size_t(size));
  return true;
}

bool WriteCompoundFile(int fd, const std::vector<CompoundEntry>& streams) {
  InitGsf();
  const int own = dup(fd);
  FILE* file = own >= 0 ? fdopen(own, "wb") : nullptr;
  if (!file) {
    if (own >= 0) close(own);
    return false;
  }
  setvbuf(file, nullptr, _IOFBF, kWriteBuffer);
  // The sink closes the stream (and its own descriptor) when it is closed.
  Ref<GsfOutput> sink(gsf_output_stdio_new_FILE("compound file", file, FALSE));
  if (!sink.get()) {
    fclose(file);
    return false;
  }
  return WriteStreams(sink.get(), streams);
}

}  // namespace qvn
