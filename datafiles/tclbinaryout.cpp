// VELK::binaryout open|connect|publish|write|info|close: the sub-command
// table, the process-wide handle counter, the stream options, and the
// conversion of record dictionaries into the record-format core's builder.
#include "datafiles/tclbinaryout.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include "recordformat/recorderror.h"
#include "velkerrors/velkerrors.h"
#include "tclencap/tclcompat.h"

namespace {

// Numbers of the handle names; shared by every interpreter of the process.
std::atomic<uint32_t> handleCounter{0};

// Tcl's message for a value its own conversion refused, from the result it
// left in the interpreter.
CCommandError tclConversionError(Tcl_Interp* pInterp)
{
  return valueError(Tcl_GetStringResult(pInterp), "TCL");
}

// Walks a dictionary's entries; the search ends with the walker, also when
// a conversion throws half-way.
class DictionaryWalk
{
public:
  explicit DictionaryWalk(Tcl_Obj* dictionary)
  {
    if (Tcl_DictObjFirst(nullptr, dictionary, &m_Search, &m_pKey, &m_pValue, &m_nDone) != TCL_OK) {
      throw valueError("Invalid record: it must be a dictionary", "TCL");
    }
    m_bStarted = true;
  }
  ~DictionaryWalk()
  {
    if (m_bStarted) {
      Tcl_DictObjDone(&m_Search);
    }
  }
  DictionaryWalk(const DictionaryWalk&) = delete;
  DictionaryWalk& operator=(const DictionaryWalk&) = delete;

  bool done() const { return m_nDone != 0; }
  Tcl_Obj* key() const { return m_pKey; }
  Tcl_Obj* value() const { return m_pValue; }
  void next() { Tcl_DictObjNext(&m_Search, &m_pKey, &m_pValue, &m_nDone); }

private:
  Tcl_DictSearch m_Search;
  Tcl_Obj* m_pKey = nullptr;
  Tcl_Obj* m_pValue = nullptr;
  int m_nDone = 1;
  bool m_bStarted = false;
};

std::string recordKind(const RecordLayout& layout)
{
  return std::string(" in ") + layout.typeName + " record";
}

// Whether a negative integer came from a word that is not negative: Tcl
// hands out values from 2^63 to 2^64-1 wrapped to 64 bits.
bool wrappedAround(Tcl_Obj* value, Tcl_WideInt integer)
{
  if (integer >= 0) {
    return false;
  }
  const char* word = Tcl_GetString(value);
  while (*word == ' ' || *word == '\t' || *word == '\n' || *word == '\r' || *word == '\v' || *word == '\f') {
    ++word;
  }
  return *word != '-';
}

int64_t integerOf(Tcl_Obj* value, const RecordLayout& layout, const char* key)
{
  Tcl_WideInt integer;
  if (Tcl_GetWideIntFromObj(nullptr, value, &integer) != TCL_OK || wrappedAround(value, integer)) {
    throw valueError("Invalid value for " + std::string(key) + recordKind(layout) +
                       ": expected an integer but got \"" + Tcl_GetString(value) + "\"",
                     "INTEGER", key);
  }
  return static_cast<int64_t>(integer);
}

// The length of the well-formed UTF-8 sequence at bytes (at most end), or 1
// for a byte that starts none.
std::size_t sequenceLength(const unsigned char* bytes, const unsigned char* end)
{
  std::size_t length = *bytes >= 0xF0 && *bytes < 0xF8 ? 4 : *bytes >= 0xE0 ? 3 : *bytes >= 0xC0 ? 2 : 1;
  if (length == 1 || static_cast<std::size_t>(end - bytes) < length) {
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) {
      return 1;
    }
  }
  return length;
}

// A Tcl string as one byte per character: characters U+0000 to U+00FF only
// (the builder then refuses U+0000).
// Tcl holds strings in UTF-8 (a NUL as the pair C0 80); a byte that starts
// no well-formed sequence stands for itself, as Tcl reads it.
std::string bytesOfText(Tcl_Obj* value, const RecordLayout& layout, const char* key)
{
  Tcl_Size length;
  const unsigned char* utf8 = reinterpret_cast<const unsigned char*>(Tcl_GetStringFromObj(value, &length));
  const unsigned char* end = utf8 + length;
  std::string bytes;
  while (utf8 < end) {
    std::size_t sequence = sequenceLength(utf8, end);
    unsigned int character = sequence == 1 ? *utf8 : sequence == 2 ? (utf8[0] & 0x1Fu) << 6 | (utf8[1] & 0x3Fu) : 0x100;
    if (character > 0xFF) {
      throw valueError("Value out of range for " + std::string(key) + recordKind(layout) +
                         ": only characters U+0001 to U+00FF can be stored",
                       "RANGE", key);
    }
    bytes += static_cast<char>(character);
    utf8 += sequence;
  }
  return bytes;
}

// Whether a value is held as a byte array (the samples of readEvents), so
// that its bytes can be taken without converting it to a list.
bool isByteArray(Tcl_Obj* value)
{
  return value->typePtr && std::strcmp(value->typePtr->name, "bytearray") == 0;
}

// One option of connect or publish: its name, whether publish takes it, the
// smallest value allowed, and where it goes.
struct StreamOptionRow
{
  const char* name;
  bool publishToo;
  int64_t minimum;
  void (*set)(StreamOptions& options, int64_t value);
};

const StreamOptionRow kStreamOptions[] = {
  {"-timeout", false, 0, [](StreamOptions& o, int64_t v) { o.timeoutMs = v; }},
  {"-window", true, 1, [](StreamOptions& o, int64_t v) { o.windowBytes = static_cast<std::size_t>(v); }},
  {"-batch", true, 1, [](StreamOptions& o, int64_t v) { o.batchBytes = static_cast<std::size_t>(v); }},
  {"-flush", true, 1, [](StreamOptions& o, int64_t v) { o.flushMs = static_cast<int>(std::min<int64_t>(v, 1 << 30)); }},
  {"-resend", false, 1, [](StreamOptions& o, int64_t v) { o.resendMs = v; }},
  {"-source", false, 0, nullptr},
};

std::vector<std::string> streamOptionNames(bool publish)
{
  std::vector<std::string> names;
  for (const StreamOptionRow& row : kStreamOptions) {
    if (!publish || row.publishToo) {
      names.push_back(row.name);
    }
  }
  return names;
}

std::string joined(const std::vector<std::string>& words)
{
  std::string text;
  for (const std::string& word : words) {
    text += (text.empty() ? "" : ", ") + word;
  }
  return text;
}

// The default name of a stream's source: host and process.
std::string defaultSource(Tcl_Interp* pInterp)
{
  std::string source = Tcl_GetHostName();
  Tcl_Obj* saved = Tcl_GetObjResult(pInterp);
  Tcl_IncrRefCount(saved);
  if (Tcl_EvalEx(pInterp, "::pid", -1, TCL_EVAL_GLOBAL) == TCL_OK) {
    source += ":" + std::string(Tcl_GetStringResult(pInterp));
  }
  Tcl_SetObjResult(pInterp, saved);
  Tcl_DecrRefCount(saved);
  return source;
}

void putCounter(Tcl_Obj* dictionary, const char* key, uint64_t value)
{
  Tcl_DictObjPut(nullptr, dictionary, Tcl_NewStringObj(key, -1), Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
}

// A stream's endpoint (for publish, the one bound) and counters, as a new
// dictionary without a reference.
Tcl_Obj* streamInfo(const CStreamSender& stream)
{
  StreamCounters counters = stream.counters();
  Tcl_Obj* result = Tcl_NewDictObj();
  Tcl_DictObjPut(nullptr, result, Tcl_NewStringObj("endpoint", -1),
                 Tcl_NewStringObj(stream.boundEndpoint().c_str(), -1));
  putCounter(result, "records", counters.records);
  putCounter(result, "messages", counters.messages);
  putCounter(result, "bytes", counters.bytes);
  putCounter(result, "waits", counters.waits);
  putCounter(result, "acknowledged", counters.acknowledged);
  putCounter(result, "resent", counters.resent);
  putCounter(result, "dropped", counters.dropped);
  putCounter(result, "pending", counters.pending);
  return result;
}

}

void COutputSink::write(const std::vector<unsigned char>& batch, uint32_t records)
{
  if (file) {
    file->write(batch);
  }
  else {
    stream->write(batch.data(), batch.size(), records);
  }
}

const SubcommandTable<DataFileHandler<CTCLBinaryOut>>& CTCLBinaryOut::subcommands()
{
  // Never destroyed: commands on other threads may still run while the
  // process exits.
  static const auto& table = *new SubcommandTable<DataFileHandler<CTCLBinaryOut>>(
    {
      {"open", wordsBetween(3, 4, "Usage: VELK::binaryout open path ?append?"), &CTCLBinaryOut::open},
      {"connect", wordsBetween(3, SIZE_MAX, "Usage: VELK::binaryout connect endpoint ?-option value ...?"),
       &CTCLBinaryOut::connect},
      {"publish", wordsBetween(3, SIZE_MAX, "Usage: VELK::binaryout publish endpoint ?-option value ...?"),
       &CTCLBinaryOut::publish},
      {"write", wordsBetween(4, SIZE_MAX, "Usage: VELK::binaryout write handle record ?record ...?"),
       &CTCLBinaryOut::write},
      {"info", wordsBetween(3, 3, "Usage: VELK::binaryout info handle"), &CTCLBinaryOut::info},
      {"close", wordsBetween(3, 3, "Usage: VELK::binaryout close handle"), &CTCLBinaryOut::close},
    },
    "A subcommand is required: open, connect, publish, write, info or close", unknownDataFileSubcommand);
  return table;
}

CTCLBinaryOut::CTCLBinaryOut(CTCLInterpreter& interp, std::string name)
  : CDataFileCommand(interp, std::move(name), "binaryout_", handleCounter)
{
}

void CTCLBinaryOut::dispatch(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  runSubcommand(*this, subcommands(), interp, objv);
}

// VELK::binaryout open path ?append?
// Creates or truncates the file (or, with append, keeps it and writes after
// its end); answers the new handle.
void CTCLBinaryOut::open(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  bool append = false;
  if (objv.size() == 4) {
    std::string mode(objv[3]);
    if (mode != "append") {
      throw wordError("Invalid open mode " + mode + ": it must be append", mode, {"append"});
    }
    append = true;
  }
  auto sink = std::make_unique<COutputSink>();
  sink->file = std::make_unique<CRecordFileWriter>(std::string(objv[2]), append);
  interp.setResult(addFile(std::move(sink)));
}

// VELK::binaryout connect endpoint ?-timeout ms? ?-window bytes? ?-batch bytes? ?-flush ms? ?-resend ms? ?-source name?
// Opens a lossless stream to the collector at endpoint; answers its handle.
void CTCLBinaryOut::connect(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  interp.setResult(addStream(interp, objv, CStreamSender::Mode::Lossless));
}

// VELK::binaryout publish endpoint ?-window bytes? ?-batch bytes? ?-flush ms?
// Binds a monitoring stream at endpoint; answers its handle.
void CTCLBinaryOut::publish(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  interp.setResult(addStream(interp, objv, CStreamSender::Mode::Publish));
}

std::string CTCLBinaryOut::addStream(CTCLInterpreter& interp, std::vector<CTCLObject>& objv,
                                     CStreamSender::Mode mode)
{
  const bool publish = mode == CStreamSender::Mode::Publish;
  if (objv.size() % 2 == 0) {
    throw usageError("Missing value for option " + std::string(objv.back()));
  }
  StreamOptions options;
  options.source.clear();
  for (std::size_t i = 3; i < objv.size(); i += 2) {
    std::string name(objv[i]);
    const StreamOptionRow* row = nullptr;
    for (const StreamOptionRow& candidate : kStreamOptions) {
      if (name == candidate.name && (!publish || candidate.publishToo)) {
        row = &candidate;
      }
    }
    if (!row) {
      throw wordError("Unknown option " + name + ": it must be one of " + joined(streamOptionNames(publish)),
                      name, streamOptionNames(publish));
    }
    if (!row->set) {
      options.source = std::string(objv[i + 1]);
      continue;
    }
    Tcl_WideInt value;
    if (Tcl_GetWideIntFromObj(nullptr, objv[i + 1].getObject(), &value) != TCL_OK || value < row->minimum) {
      throw valueError("Invalid value for " + name + ": expected an integer of at least " +
                         std::to_string(row->minimum) + " but got \"" + std::string(objv[i + 1]) + "\"",
                       "INTEGER", name);
    }
    row->set(options, value);
  }
  if (options.source.empty()) {
    options.source = defaultSource(interp.getInterpreter());
  }
  auto sink = std::make_unique<COutputSink>();
  sink->stream = std::make_unique<CStreamSender>(mode, std::string(objv[2]), options);
  return addFile(std::move(sink));
}

// VELK::binaryout write handle record ?record ...?
// Checks every record, then writes them all, whole: to a file with one
// write call (or none of them), to a stream in one message. Answers empty.
void CTCLBinaryOut::write(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  COutputSink& sink = sinkOf(std::string(objv[2]));
  m_Batch.clear();
  for (std::size_t i = 3; i < objv.size(); ++i) {
    encode(interp.getInterpreter(), objv[i].getObject());
    m_Builder.finishInto(m_Batch);
  }
  sink.write(m_Batch, static_cast<uint32_t>(objv.size() - 3));
}

// VELK::binaryout info handle
// A file's handle: the dictionary {path <path> size <bytes> cut <bytes>}:
// the path as opened, the file's size, and the bytes of a torn tail that
// open with append cut off. A stream's: its endpoint and counters.
void CTCLBinaryOut::info(CTCLInterpreter& interp, std::vector<CTCLObject>& objv)
{
  const COutputSink& sink = sinkOf(std::string(objv[2]));
  if (sink.stream) {
    interp.setResult(CTCLObject(streamInfo(*sink.stream)));
    return;
  }
  const CRecordFileWriter& file = *sink.file;
  Tcl_Obj* words[] = {
    Tcl_NewStringObj("path", -1), Tcl_NewStringObj(file.path().data(), static_cast<Tcl_Size>(file.path().size())),
    Tcl_NewStringObj("size", -1), Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(file.size())),
    Tcl_NewStringObj("cut", -1),  Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(file.cutBytes())),
  };
  interp.setResult(CTCLObject(Tcl_NewListObj(6, words)));
}

// VELK::binaryout close handle
// A stream sends its end mark and waits until everything is acknowledged;
// the handle is gone also when that fails.
void CTCLBinaryOut::close(CTCLInterpreter&, std::vector<CTCLObject>& objv)
{
  std::string handle(objv[2]);
  std::unique_ptr<COutputSink> sink = takeFile(handle);
  if (!sink) {
    throw handleError(handle + " is not a valid binary output handle", handle);
  }
  if (sink->stream) {
    sink->stream->close();
  }
}

COutputSink& CTCLBinaryOut::sinkOf(const std::string& handle)
{
  COutputSink* sink = findFile(handle);
  if (!sink) {
    throw handleError(handle + " is not a valid binary output handle", handle);
  }
  return *sink;
}

void CTCLBinaryOut::encode(Tcl_Interp* pInterp, Tcl_Obj* record)
{
  Tcl_Obj* typeKey = Tcl_NewStringObj("type", 4);
  Tcl_IncrRefCount(typeKey);
  Tcl_Obj* typeValue = nullptr;
  int status = Tcl_DictObjGet(pInterp, record, typeKey, &typeValue);
  Tcl_DecrRefCount(typeKey);
  if (status != TCL_OK) {
    throw tclConversionError(pInterp);
  }
  if (!typeValue) {
    throw CRecordError(RecordErrorCode::MissingKey, "Missing key type in record", "type");
  }
  std::string typeName(Tcl_GetString(typeValue));
  const RecordLayout* layout = findRecordLayout(typeName);
  if (!layout) {
    throw wordError("Invalid record type " + typeName + ": it must be digitizer, settings or data",
                    typeName, {"digitizer", "settings", "data"});
  }
  m_Builder.start(*layout);
  for (DictionaryWalk entry(record); !entry.done(); entry.next()) {
    std::string key(Tcl_GetString(entry.key()));
    int field = fieldIndex(*layout, key);
    int array = arrayIndex(*layout, key);
    if (field >= 0) {
      setField(*layout, static_cast<std::size_t>(field), entry.value());
    }
    else if (array >= 0) {
      setArray(pInterp, *layout, static_cast<std::size_t>(array), entry.value());
    }
    else if (key != "type") {
      throw CRecordError(RecordErrorCode::UnknownKey,
                         "Unknown key " + key + recordKind(*layout), key);
    }
  }
}

void CTCLBinaryOut::setField(const RecordLayout& layout, std::size_t field, Tcl_Obj* value)
{
  const FieldLayout& fieldLayout = layout.fields[field];
  if (fieldLayout.type->text) {
    m_Builder.setText(field, bytesOfText(value, layout, fieldLayout.key));
  }
  else {
    m_Builder.setInteger(field, integerOf(value, layout, fieldLayout.key));
  }
}

// A list of integers, or for 16-bit elements also a byte array of them,
// little-endian, as readEvents answers samples.
void CTCLBinaryOut::setArray(Tcl_Interp* pInterp, const RecordLayout& layout, std::size_t array,
                             Tcl_Obj* value)
{
  const ArrayLayout& arrayLayout = layout.arrays[array];
  const std::size_t elementSize = arrayLayout.elementType->size;
  if (elementSize == 2 && isByteArray(value)) {
    Tcl_Size length;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(value, &length);
    if (length % 2 != 0) {
      throw valueError("Invalid value for " + std::string(arrayLayout.key) + recordKind(layout) +
                         ": a byte array of " + std::to_string(length) +
                         " bytes does not hold whole 16-bit samples",
                       "LENGTH", arrayLayout.key);
    }
    unsigned char* destination = m_Builder.setArrayLength(array, static_cast<std::size_t>(length) / 2);
    if (length > 0) {
      std::memcpy(destination, bytes, static_cast<std::size_t>(length));
    }
    return;
  }
  Tcl_Size count;
  Tcl_Obj** elements;
  if (Tcl_ListObjGetElements(pInterp, value, &count, &elements) != TCL_OK) {
    throw tclConversionError(pInterp);
  }
  m_Builder.setArrayLength(array, static_cast<std::size_t>(count));
  for (Tcl_Size i = 0; i < count; ++i) {
    m_Builder.setElement(array, static_cast<std::size_t>(i),
                         integerOf(elements[i], layout, arrayLayout.key));
  }
}
