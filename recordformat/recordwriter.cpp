// Composing records from values and appending them whole to a file.
#include "recordwriter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include "byteorder/littleendian.h"
#include "recorderror.h"

namespace {

constexpr std::size_t kUnset = SIZE_MAX;

CRecordError lengthError(const RecordLayout& layout, const ArrayLayout& array, uint32_t count,
                         std::size_t length)
{
  return CRecordError(RecordErrorCode::Length,
                      std::string(layout.countKey) + " is " + std::to_string(count) + " but " +
                        array.key + " has " + std::to_string(length) + " elements in " +
                        layout.typeName + " record",
                      layout.countKey);
}

CRecordError missingKey(const RecordLayout& layout, const char* key)
{
  return CRecordError(RecordErrorCode::MissingKey,
                      "Missing key " + std::string(key) + " in " + layout.typeName + " record", key);
}

}

void CRecordBuilder::start(const RecordLayout& layout)
{
  m_pLayout = &layout;
  m_FixedPart.assign(fixedPartSize(layout), 0);
  m_FieldSet.assign(layout.fields.size(), false);
  m_Arrays.resize(layout.arrays.size());
  m_ArrayLength.assign(layout.arrays.size(), kUnset);
}

void CRecordBuilder::setInteger(std::size_t field, int64_t value)
{
  const FieldLayout& layout = m_pLayout->fields[field];
  checkInteger(*layout.type, value, *m_pLayout, layout.key);
  encodeInteger(*layout.type, value, m_FixedPart.data() + fieldOffset(*m_pLayout, field));
  m_FieldSet[field] = true;
}

void CRecordBuilder::setText(std::size_t field, const std::string& text)
{
  const FieldLayout& layout = m_pLayout->fields[field];
  checkText(*layout.type, text, *m_pLayout, layout.key);
  encodeText(*layout.type, text, m_FixedPart.data() + fieldOffset(*m_pLayout, field));
  m_FieldSet[field] = true;
}

unsigned char* CRecordBuilder::setArrayLength(std::size_t array, std::size_t count)
{
  m_Arrays[array].resize(count * m_pLayout->arrays[array].elementType->size);
  m_ArrayLength[array] = count;
  return m_Arrays[array].data();
}

void CRecordBuilder::setElement(std::size_t array, std::size_t index, int64_t value)
{
  const ArrayLayout& layout = m_pLayout->arrays[array];
  const FieldType& type = *layout.elementType;
  if (value < type.minimum || value > type.maximum) {
    throw CRecordError(RecordErrorCode::Range,
                       "Value out of range for " + std::string(layout.key) + " in " +
                         m_pLayout->typeName + " record: element " + std::to_string(index) +
                         " is " + std::to_string(value) + ", not between " +
                         std::to_string(type.minimum) + " and " + std::to_string(type.maximum),
                       layout.key);
  }
  encodeInteger(type, value, m_Arrays[array].data() + index * type.size);
}

const std::vector<unsigned char>& CRecordBuilder::finish()
{
  const RecordLayout& layout = *m_pLayout;
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    if (!m_FieldSet[i]) {
      throw missingKey(layout, layout.fields[i].key);
    }
  }
  for (std::size_t i = 0; i < layout.arrays.size(); ++i) {
    if (m_ArrayLength[i] == kUnset) {
      throw missingKey(layout, layout.arrays[i].key);
    }
  }
  std::size_t size = kRecordHeaderSize + m_FixedPart.size();
  if (layout.countKey) {
    uint32_t count = elementCount(layout, m_FixedPart.data());
    if (count > kMaxRecordElements) {
      throw CRecordError(RecordErrorCode::Range,
                         "Value out of range for " + std::string(layout.countKey) + " in " +
                           layout.typeName + " record: " + std::to_string(count) +
                           " is above the limit of " + std::to_string(kMaxRecordElements),
                         layout.countKey);
    }
    for (std::size_t i = 0; i < layout.arrays.size(); ++i) {
      if (m_ArrayLength[i] != count) {
        throw lengthError(layout, layout.arrays[i], count, m_ArrayLength[i]);
      }
      size += m_Arrays[i].size();
    }
  }
  if (size > UINT32_MAX) {
    throw CRecordError(RecordErrorCode::Range, "Record too large to write", layout.countKey);
  }
  m_Record.resize(size);
  unsigned char* out = m_Record.data();
  byteorder::storeLittleEndian<4>(out, size);
  byteorder::storeLittleEndian<4>(out + 4, layout.type);
  out += kRecordHeaderSize;
  std::memcpy(out, m_FixedPart.data(), m_FixedPart.size());
  out += m_FixedPart.size();
  for (const std::vector<unsigned char>& array : m_Arrays) {
    if (!array.empty()) {
      std::memcpy(out, array.data(), array.size());
      out += array.size();
    }
  }
  return m_Record;
}

CRecordFileWriter::CRecordFileWriter(const std::string& path, bool append)
  : m_File(path, append ? CDataFile::Mode::Append : CDataFile::Mode::Replace),
    m_nEnd(seekFileEnd(m_File.descriptor()))
{
  // A device or pipe has no end to seek to; it is written from where it is.
  if (m_nEnd < 0) {
    m_nEnd = 0;
  }
}

void CRecordFileWriter::write(const std::vector<unsigned char>& record)
{
  if (m_nRefusingError != 0) {
    throw systemError(m_nRefusingError, "Write failed for: " + path());
  }
  std::size_t written = 0;
  while (written < record.size()) {
    int64_t count = writeToFile(m_File.descriptor(), record.data() + written, record.size() - written);
    if (count < 0 && lastSystemError() == EINTR) {
      continue;
    }
    if (count <= 0) {
      // A write that moves nothing without an error is a full device.
      failWrite(count < 0 ? lastSystemError() : ENOSPC, written);
    }
    written += static_cast<std::size_t>(count);
  }
  m_nEnd += static_cast<int64_t>(written);
}

void CRecordFileWriter::failWrite(int error, std::size_t written)
{
  if (written > 0) {
    bool cutBack = truncateFile(m_File.descriptor(), m_nEnd) && seekFile(m_File.descriptor(), m_nEnd) == m_nEnd;
    if (!cutBack) {
      m_nRefusingError = error;
    }
  }
  throw systemError(error, "Write failed for: " + path());
}
