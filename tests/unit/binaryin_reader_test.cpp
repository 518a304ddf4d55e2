// The data-file reader below the Tcl command: the record layouts, the
// descriptor calls and their error texts, and the values the reader shares
// between records.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/unit/tclfixture.h"
#include "recordformat/datafile.h"
#include "recordformat/recorderror.h"
#include "datafiles/recorddictionary.h"
#include "datafiles/tclbinaryin.h"

namespace {

// A data file written from raw bytes, removed when the test ends. Its name
// carries the test's name, so tests running in parallel processes never
// share a file.
class ScratchFile
{
public:
  // Must be built inside a running test, since current_test_info() is null outside one. The
  // counter is raised before use, so a test's second file gets a different name from its first.
  explicit ScratchFile(const std::vector<unsigned char>& bytes)
    : m_Path(std::filesystem::temp_directory_path() /
             ("binaryin_unit_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
              std::to_string(++s_Count) + ".dat"))
  {
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file closed before a reader opens the path.
    std::ofstream(m_Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Tests declare the ScratchFile before the CDataFile that reads it; destruction runs in reverse,
  // so the descriptor is closed before the file is removed.
  ~ScratchFile() { std::filesystem::remove(m_Path); }

  // With forward slashes on every system, so the path is also a plain Tcl word.
  std::string path() const { return m_Path.generic_string(); }

private:
  static int s_Count;
  std::filesystem::path m_Path;
};
int ScratchFile::s_Count = 0;

// Appends the word low byte first whatever the host's byte order: 3 becomes 03 00 00 00.
void putWord(std::vector<unsigned char>& bytes, uint32_t word)
{
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
  }
}

// An event record holding the given samples.
std::vector<unsigned char> eventRecord(const std::vector<uint16_t>& samples)
{
  std::vector<unsigned char> bytes;
  putWord(bytes, 0);
  // Type 3 is the "data" layout, whose fixed part of 36 bytes is made up below of 32 zero bytes
  // and the four-byte count.
  putWord(bytes, 3);
  bytes.resize(bytes.size() + 32);
  // Counts samples, not bytes: {7, 65535, 7} stores 3 and then six bytes.
  putWord(bytes, static_cast<uint32_t>(samples.size()));
  for (uint16_t sample : samples) {
    bytes.push_back(static_cast<unsigned char>(sample));
    bytes.push_back(static_cast<unsigned char>(sample >> 8));
  }
  return bytes;
}

// The result is borrowed from the dictionary, so the dictionary must stay alive while it is used;
// it is null when the key is absent.
Tcl_Obj* dictValue(const CTCLObject& dictionary, const char* key)
{
  Tcl_Obj* value = nullptr;
  Tcl_Obj* keyObject = Tcl_NewStringObj(key, -1);
  // A new Tcl value starts with no references; taking one here lets the matching decrement free
  // the key after the lookup.
  Tcl_IncrRefCount(keyObject);
  Tcl_DictObjGet(nullptr, dictionary.getObject(), keyObject, &value);
  Tcl_DecrRefCount(keyObject);
  return value;
}

// Copies only the pointers and takes no references: the elements stay valid just as long as the
// list holds them, and reference counts seen by a test are not raised.
std::vector<Tcl_Obj*> listElements(Tcl_Obj* list)
{
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  Tcl_ListObjGetElements(nullptr, list, &count, &elements);
  return std::vector<Tcl_Obj*>(elements, elements + count);
}

}

TEST(BinaryInLayoutTest, FixedPartsHaveTheirStoredSizesWithoutPadding)
{
  struct Case { uint32_t type; const char* typeName; std::size_t fixedSize; std::size_t arrays; };
  const Case cases[] = {{1, "digitizer", 88, 0}, {2, "settings", 32, 2}, {3, "data", 36, 1}};
  for (const Case& c : cases) {
    const RecordLayout* layout = findRecordLayout(c.type);
    ASSERT_NE(layout, nullptr) << c.type;
    EXPECT_STREQ(layout->typeName, c.typeName);
    EXPECT_EQ(fixedPartSize(*layout), c.fixedSize) << c.typeName;
    EXPECT_EQ(layout->arrays.size(), c.arrays) << c.typeName;
  }
  EXPECT_EQ(recordLayouts().size(), 3u);
  // 0 and 4 are the neighbours of the known types 1 to 3; both must give null rather than a nearby
  // layout.
  EXPECT_EQ(findRecordLayout(0), nullptr);
  EXPECT_EQ(findRecordLayout(4), nullptr);
}

TEST(BinaryInLayoutTest, LargestElementCountStaysWithinOneRead)
{
  for (const RecordLayout& layout : recordLayouts()) {
    for (const ArrayLayout& array : layout.arrays) {
      // Widened to 64 bits before multiplying, so a product too large for 32 bits cannot wrap and
      // pass as small.
      EXPECT_LT(uint64_t(kMaxRecordElements) * array.elementType->size, uint64_t(1) << 31) << array.key;
    }
  }
}

TEST(BinaryInDataFileTest, OpenFailureNamesThePathAndTheSystemReason)
{
  std::string path = (std::filesystem::temp_directory_path() / "binaryin_unit_no_such_file.dat").string();
  try {
    CDataFile file(path);
    FAIL() << "opened a file that does not exist";
  }
  catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()), "Open failed for: " + path + ": " + systemErrorText(ENOENT));
  }
  // Pins the literal wording, because the check above takes its expected text from the same
  // function and would hold for any wording.
  EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
}

TEST(BinaryInDataFileTest, DestructionClosesTheDescriptor)
{
  ScratchFile scratch(eventRecord({1}));
  // Kept outside the block so that the bare number can be tried after the CDataFile is gone.
  int descriptor;
  {
    CDataFile file(scratch.path());
    descriptor = file.descriptor();
    EXPECT_GE(descriptor, 0);
    EXPECT_EQ(file.path(), scratch.path());
  }
  unsigned char byte;
  // Nothing may open a file between the block's end and this read: the system could hand out the
  // same number again and the read would succeed.
  EXPECT_LT(readFromFile(descriptor, &byte, 1), 0);
  EXPECT_EQ(lastSystemError(), EBADF);
}

class BinaryInReaderTest : public TclFixture
{
};

TEST_F(BinaryInReaderTest, FailedHeaderReadGivesTheSystemReason)
{
  CRecordDictionaryReader reader;
  try {
    // -1 is never an open descriptor, so the very first read, the header's, fails with EBADF.
    reader.read(-1);
    FAIL() << "read from a descriptor that is not open";
  }
  catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()), "Header read failed: " + systemErrorText(EBADF));
  }
}

TEST_F(BinaryInReaderTest, EqualSamplesShareOneValueAcrossRecords)
{
  std::vector<unsigned char> bytes = eventRecord({7, 65535, 7});
  std::vector<unsigned char> second = eventRecord({65535});
  // The records lie back to back, so the second read works only if the first consumed exactly its
  // own bytes.
  bytes.insert(bytes.end(), second.begin(), second.end());
  ScratchFile scratch(bytes);
  CDataFile file(scratch.path());
  CRecordDictionaryReader reader;
  std::optional<CTCLObject> first = reader.read(file.descriptor());
  std::optional<CTCLObject> next = reader.read(file.descriptor());
  ASSERT_TRUE(first && next);
  std::vector<Tcl_Obj*> a = listElements(dictValue(*first, "samples"));
  std::vector<Tcl_Obj*> b = listElements(dictValue(*next, "samples"));
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 1u);
  // Compares addresses, not numbers: both 7s must be the same Tcl value, and below, 65535 must be
  // the same one in both records.
  EXPECT_EQ(a[0], a[2]);
  EXPECT_EQ(a[1], b[0]);
  // Both stored bytes are FF; a signed 16-bit reading would give -1.
  EXPECT_STREQ(Tcl_GetString(a[1]), "65535");
  // A clean end of file between records gives an empty optional, not an exception.
  EXPECT_FALSE(reader.read(file.descriptor()));
}

TEST_F(BinaryInReaderTest, SharedValuesOutliveTheReaderInTheRecordsThatHoldThem)
{
  ScratchFile scratch(eventRecord({42}));
  CDataFile file(scratch.path());
  std::optional<CTCLObject> record;
  {
    CRecordDictionaryReader reader;
    record = reader.read(file.descriptor());
  }
  ASSERT_TRUE(record);
  Tcl_Obj* sample = listElements(dictValue(*record, "samples")).at(0);
  // With the reader destroyed, the record's list holds the only reference; a higher count would
  // mean that the reader had leaked its own.
  EXPECT_EQ(sample->refCount, 1);
  Tcl_WideInt value = 0;
  EXPECT_EQ(Tcl_GetWideIntFromObj(nullptr, sample, &value), TCL_OK);
  EXPECT_EQ(value, 42);
}

TEST_F(BinaryInReaderTest, CommandObjectReadsThroughItsInterpreter)
{
  ScratchFile scratch(eventRecord({1, 2}));
  CTCLBinaryIn command(interp(), "binaryin");
  std::string handle = eval(("binaryin open " + scratch.path()).c_str());
  EXPECT_EQ(eval(("dict get [binaryin read " + handle + "] samples").c_str()), "1 2");
  // The file holds one record, so the second read meets the end, which a script sees as an empty
  // result and not as an error.
  EXPECT_EQ(eval(("binaryin read " + handle).c_str()), "");
  EXPECT_EQ(eval(("binaryin close " + handle).c_str()), "");
}
