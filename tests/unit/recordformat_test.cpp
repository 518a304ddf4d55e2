// The record-format core alone, without an interpreter: field encodings at
// their edges, records composed by the builder and read back by the reader,
// the builder's refusals, and the file writer's lock and torn-tail cut.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "recordformat/datafile.h"
#include "recordformat/recorderror.h"
#include "recordformat/recordreader.h"
#include "recordformat/recordwriter.h"

namespace {

// The running test's name is part of the file name, so tests of this suite do not share a scratch
// file. current_test_info() is null outside a running test, so this may only be called from within
// one.
std::string scratchPath()
{
  return (std::filesystem::temp_directory_path() /
          ("recordformat_unit_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".dat"))
    .string();
}

// Runs step and then finish() under one handler, so a refusal counts whether a setter raises it or
// finish() does. With no error it records a failure that does not stop the test, and returns a
// placeholder with an empty key, so the caller's comparisons still have something to work on.
CRecordError builderError(CRecordBuilder& builder, void (*step)(CRecordBuilder&))
{
  try {
    step(builder);
    builder.finish();
  }
  catch (const CRecordError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return CRecordError(RecordErrorCode::Format, "");
}

// Callers rely on getting the same layout object each time: the read-back test compares the
// reader's layout pointer with this address.
const RecordLayout& eventLayout()
{
  return *findRecordLayout("data");
}

// An event with every fixed field set; samples not yet given.
void startEvent(CRecordBuilder& builder)
{
  builder.start(eventLayout());
  // Zeroing all fixed fields includes numsamples, so a test that gives the array a length must
  // also set that count, or finish() refuses the record for its length.
  for (std::size_t i = 0; i < eventLayout().fields.size(); ++i) {
    builder.setInteger(i, 0);
  }
}

}

TEST(RecordFormatTest, IntegersEncodeAndDecodeAtTheEdgesOfTheirFields)
{
  struct Case { const FieldType* type; int64_t value; std::vector<unsigned char> bytes; };
  // The expected bytes are little-endian: 0x01020304 is stored as 4, 3, 2, 1, and the lowest
  // 32-bit value, 0x80000000, has its 0x80 in the last byte.
  const Case cases[] = {
    {&kUnsigned16, 65535, {0xFF, 0xFF}},
    {&kUnsigned32, 4294967295LL, {0xFF, 0xFF, 0xFF, 0xFF}},
    {&kUnsigned32, 0x01020304, {4, 3, 2, 1}},
    {&kSigned32, -2147483648LL, {0, 0, 0, 0x80}},
    {&kSigned32, -1, {0xFF, 0xFF, 0xFF, 0xFF}},
    {&kSigned64, INT64_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    {&kSigned64, INT64_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes(c.type->size);
    encodeInteger(*c.type, c.value, bytes.data());
    EXPECT_EQ(bytes, c.bytes) << c.value;
    // Decoding has to use the type's sign, not just its size: four 0xFF bytes are 4294967295 as
    // kUnsigned32 but -1 as kSigned32.
    EXPECT_EQ(decodeInteger(*c.type, bytes.data()), c.value);
  }
}

TEST(RecordFormatTest, TextsFillTheirFieldWithoutNulOrArePadded)
{
  // Left uninitialised, so the zero expected at field[3] has to come from encodeText.
  unsigned char field[20];
  encodeText(kText20, "abc", field);
  EXPECT_EQ(decodeText(kText20, field), "abc");
  EXPECT_EQ(field[3], 0);
  // Twenty characters fill the field to its last byte and leave no terminator, so decodeText has
  // to stop at the field's size instead of looking for a NUL.
  encodeText(kText20, "01234567890123456789", field);
  EXPECT_EQ(decodeText(kText20, field), "01234567890123456789");
}

TEST(RecordFormatTest, BuiltRecordsReadBackWithTheirSizeInTheFirstWord)
{
  std::string path = scratchPath();
  {
    CRecordFileWriter writer(path, false);
    CRecordBuilder builder;
    startEvent(builder);
    builder.setInteger(0, 42);
    // The samples are filled in both supported ways: element 0 through the returned pointer, as
    // the bytes 1 and 0, and element 1 through setElement.
    unsigned char* samples = builder.setArrayLength(0, 2);
    samples[0] = 1;
    samples[1] = 0;
    builder.setElement(0, 1, 65535);
    // The count has to agree with the array length of 2 given above. Looking the index up by name
    // keeps this line right if fields move.
    builder.setInteger(static_cast<std::size_t>(fieldIndex(eventLayout(), "numsamples")), 2);
    const std::vector<unsigned char>& bytes = builder.finish();
    // Two 16-bit samples add 4 bytes to the 8 leading bytes and the 36 of fixed fields, 48 in all,
    // which is the value the first word must carry.
    ASSERT_EQ(bytes.size(), 8u + 36u + 4u);
    EXPECT_EQ(bytes[0], 48);
    EXPECT_EQ(bytes[4], 3);
    writer.write(bytes);
  }
  {
    CDataFile file(path);
    std::optional<RawRecord> record = readRecord(file.descriptor());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->layout, &eventLayout());
    EXPECT_EQ(decodeInteger(kUnsigned32, record->fixedPart.bytes.get()), 42);
    ASSERT_EQ(record->arrays.size(), 1u);
    EXPECT_EQ(decodeInteger(kUnsigned16, record->arrays[0].bytes.get()), 1);
    EXPECT_EQ(decodeInteger(kUnsigned16, record->arrays[0].bytes.get() + 2), 65535);
    // At the end of the file the reader returns an empty optional instead of throwing, which lets
    // callers loop until it does.
    EXPECT_FALSE(readRecord(file.descriptor()));
  }
  // Closed first: Windows removes no file that is open.
  std::filesystem::remove(path);
}

TEST(RecordFormatTest, BuilderRefusesIncompleteInconsistentAndOutOfRangeRecords)
{
  struct Case { void (*step)(CRecordBuilder&); RecordErrorCode code; const char* key; };
  // What is missing is reported by name: with nothing set it is eventid, and with the fixed fields
  // set it is the samples array.
  const Case cases[] = {
    {[](CRecordBuilder& b) { b.start(eventLayout()); }, RecordErrorCode::MissingKey, "eventid"},
    {[](CRecordBuilder& b) { startEvent(b); }, RecordErrorCode::MissingKey, "samples"},
    {[](CRecordBuilder& b) { startEvent(b); b.setArrayLength(0, 1); }, RecordErrorCode::Length, "numsamples"},
    {[](CRecordBuilder& b) { startEvent(b); b.setInteger(0, -1); }, RecordErrorCode::Range, "eventid"},
    {[](CRecordBuilder& b) { startEvent(b); b.setArrayLength(0, 1); b.setElement(0, 0, 65536); },
     RecordErrorCode::Range, "samples"},
    {[](CRecordBuilder& b) {
       startEvent(b);
       // One more than the permitted number of elements. The count also disagrees with the array
       // length of 0, yet the range error has to be the one reported.
       b.setInteger(7, int64_t(kMaxRecordElements) + 1);
       b.setArrayLength(0, 0);
     },
     RecordErrorCode::Range, "numsamples"},
    {[](CRecordBuilder& b) {
       b.start(*findRecordLayout("digitizer"));
       // The explicit length of 3 keeps the embedded NUL in the string; built from the literal
       // alone it would end after "a".
       b.setText(2, std::string("a\0b", 3));
     },
     RecordErrorCode::Range, "ROCVersion"},
  };
  // One builder serves all cases, so start() has to begin a fresh record after one that was
  // refused halfway.
  CRecordBuilder builder;
  for (const Case& c : cases) {
    CRecordError error = builderError(builder, c.step);
    EXPECT_EQ(error.code(), c.code) << error.what();
    EXPECT_EQ(error.key(), c.key) << error.what();
  }
}

TEST(RecordFormatTest, OpenAndWriteFailuresCarryTheSystemError)
{
  try {
    // A folder cannot be opened as a file for writing, which gives an open failure without
    // depending on permissions.
    CRecordFileWriter writer(std::filesystem::temp_directory_path().string(), false);
    FAIL() << "opened a folder for writing";
  }
  catch (const CRecordError& error) {
    EXPECT_EQ(error.code(), RecordErrorCode::File);
    EXPECT_NE(error.systemError(), 0);
    EXPECT_EQ(std::string(error.what()).rfind("Open failed for: ", 0), 0u);
  }
}

TEST(RecordFormatTest, OneWriterPerFileAndAppendCutsATornTailBack)
{
  std::string path = scratchPath();
  CRecordBuilder builder;
  std::vector<unsigned char> batch;
  for (int i = 0; i < 3; ++i) {
    startEvent(builder);
    builder.setArrayLength(0, 0);
    // finishInto appends to batch, so the three records lie back to back; without samples each
    // takes 8 + 36 = 44 bytes.
    builder.finishInto(batch);
  }
  ASSERT_EQ(batch.size(), 3u * 44u);
  {
    CRecordFileWriter writer(path, false);
    writer.write(batch);
    EXPECT_EQ(writer.size(), 132);
    try {
      // The first writer is still in scope and holds its lock, so this open has to fail even
      // though it asks to append.
      CRecordFileWriter second(path, true);
      ADD_FAILURE() << "a second writer of the file was let in";
    }
    catch (const CRecordError& error) {
      EXPECT_EQ(error.code(), RecordErrorCode::Locked) << error.what();
    }
  }
  // The third record spans bytes 88 to 132. Cutting the file to 127 leaves 39 bytes of it, which
  // the appending writer must drop to get back to 88. The first writer has gone out of scope by
  // now, so its lock is released.
  std::filesystem::resize_file(path, 132 - 5);
  {
    CRecordFileWriter writer(path, true);
    EXPECT_EQ(writer.cutBytes(), 44 - 5);
    EXPECT_EQ(writer.size(), 88);
    writer.write(batch.data(), 44);
  }
  EXPECT_EQ(std::filesystem::file_size(path), 132u);
  {
    CDataFile file(path);
    int records = 0;
    // Finding three records shows that the rewritten one starts on a record boundary, which the
    // file size alone would not prove.
    while (readRecord(file.descriptor())) {
      ++records;
    }
    EXPECT_EQ(records, 3);
  }
  std::filesystem::remove(path);
}
