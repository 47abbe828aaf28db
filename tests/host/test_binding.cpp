// Binding as a host does it, through the exported functions: which records are accepted, what
// the stored record holds, and in which order the proxy asks the options handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "su55/host_binding.h"
#include "support/handlers.h"
#include "support/named_case.h"

namespace {

using su55::testing::CaseName;
using su55::testing::PrintTo;

using su55::testing::Answer;
using su55::testing::RecordingPrintHandler;
using su55::testing::ScriptedOptionsHandler;

// Compares raw object bytes, so a change in any field shows, including the second one and the
// extra pointer that no handler ever reads here.
bool SameBytes(const DLLInitializationData& a, const DLLInitializationData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Asks whatever the stored record names as options handler, as a host holding the record would.
std::int32_t Ask(std::int32_t code, std::int32_t* int_result = nullptr,
                 double* real_result = nullptr) {
  // These locals stand in for cells the caller did not pass, so the handler gets a writable
  // address for each result. The text answer is dropped.
  std::int32_t integer = 0;
  double real = 0.0;
  const char* text = nullptr;
  // The handler is read from the stored record on each call, so a rebind between two calls takes
  // effect at once. It is dereferenced unchecked: a test must bind or register a handler before
  // asking.
  QRVOptionsHandler* handler = GetDLLInitializationData()->options_handler;
  return handler->Request(code, int_result != nullptr ? int_result : &integer,
                          real_result != nullptr ? real_result : &real, &text);
}

// Runs first in its program, before anything is bound.
TEST(BindingAtLoad, StoredRecordIsAllZero) {
  // The fixture below stores kind 1 in its SetUp, so this check holds only while no fixture test
  // has run in the process.
  const DLLInitializationData* record = GetDLLInitializationData();
  ASSERT_NE(record, nullptr);
  const DLLInitializationData zero{};
  EXPECT_TRUE(SameBytes(*record, zero));
  EXPECT_EQ(GetDLLInitializationData(), record);
}

class Binding : public ::testing::Test {
 protected:
  // Each test starts with an accepted record that names no handler, whatever the previous test
  // bound.
  void SetUp() override { Bind(1, nullptr, nullptr); }
  // The handlers are members of the fixture and die after TearDown, so the stored record must let
  // go of their addresses here.
  void TearDown() override { Bind(1, nullptr, nullptr); }
  static std::int32_t Bind(std::int32_t kind, PrintHandler* print, QRVOptionsHandler* options,
                           void* extra = nullptr) {
    // The record is a local that ends with this call. That works because KVInitialize stores a
    // copy. The result is 1 for an accepted record and 0 for a refused one.
    DLLInitializationData record{kind, 0, print, options, extra};
    return KVInitialize(&record);
  }

  RecordingPrintHandler printer_;
  ScriptedOptionsHandler host_;
  ScriptedOptionsHandler dummy_;
};

TEST_F(Binding, AcceptedKindsAreStoredWholly) {
  int extra = 0;
  for (std::int32_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    // The second field gets a non-zero value so that a store which dropped or cleared it would
    // fail the byte comparison.
    DLLInitializationData record{kind, 0xdeadbeefu, &printer_, &host_, &extra};
    EXPECT_EQ(KVInitialize(&record), 1);
    EXPECT_TRUE(SameBytes(*GetDLLInitializationData(), record));
    EXPECT_NE(GetDLLInitializationData(), &record);
  }
}

TEST_F(Binding, RefusedRecordsChangeNothing) {
  int extra = 0;
  ASSERT_EQ(Bind(1, &printer_, &host_, &extra), 1);
  // This has to be a copy. Through the pointer the stored record would be compared with itself and
  // a change would go unseen.
  const DLLInitializationData before = *GetDLLInitializationData();
  ScriptedOptionsHandler other;
  // 0 and 4 are the direct neighbours of the accepted range 1 to 3; the others cover negative and
  // extreme values.
  for (std::int32_t kind : {0, 4, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(kind);
    // Differs from the stored record in kind and in all three pointers, so even a partly copied
    // record would show.
    DLLInitializationData record{kind, 0, nullptr, &other, nullptr};
    EXPECT_EQ(KVInitialize(&record), 0);
    EXPECT_TRUE(SameBytes(*GetDLLInitializationData(), before));
  }
  EXPECT_EQ(KVInitialize(nullptr), 0);
  EXPECT_TRUE(SameBytes(*GetDLLInitializationData(), before));
}

TEST_F(Binding, StoredRecordCanBeHandedBack) {
  int extra = 0;
  ASSERT_EQ(Bind(2, &printer_, &host_, &extra), 1);
  const DLLInitializationData before = *GetDLLInitializationData();
  // Source and destination are the same object here, so the store must not clear its target before
  // reading the source.
  EXPECT_EQ(KVInitialize(GetDLLInitializationData()), 1);
  EXPECT_TRUE(SameBytes(*GetDLLInitializationData(), before));
}

TEST_F(Binding, DummyAloneAnswersEveryRequest) {
  // KVInitialize refuses kind 0, so the test writes it through the returned pointer, which gives
  // access to the stored record itself. Registering then has to raise it to 1.
  GetDLLInitializationData()->kind = 0;  // as at load
  dummy_.answer(18, Answer{2, 3, {}, {}});
  // 1 is expected when the record named no options handler before the call. Where a host handler
  // or the proxy is already stored, the tests below expect 0.
  EXPECT_EQ(RegisterDummyOptionsHandler(&dummy_), 1);
  const DLLInitializationData* record = GetDLLInitializationData();
  EXPECT_EQ(record->kind, 1);
  ASSERT_NE(record->options_handler, nullptr);
  // The record receives the proxy's address, not the dummy's; the dummy is reached through the
  // proxy.
  EXPECT_NE(record->options_handler, &dummy_);
  std::int32_t integer = 0;
  EXPECT_EQ(Ask(18, &integer), 2);
  EXPECT_EQ(integer, 3);
  // Nothing is scripted for 31, so the dummy returns -1, yet the request still counts as asked and
  // appears in its list.
  EXPECT_EQ(Ask(31), -1);
  EXPECT_EQ(dummy_.requests(), (std::vector<std::int32_t>{18, 31}));
}

TEST_F(Binding, RegisteringKeepsAnAcceptedKindAndThePrintHandler) {
  int extra = 0;
  // Kind 3 is used because registering turns an unaccepted kind into 1; starting from 1 could not
  // tell a kept kind from an overwritten one.
  ASSERT_EQ(Bind(3, &printer_, nullptr, &extra), 1);
  EXPECT_EQ(RegisterDummyOptionsHandler(&dummy_), 1);
  const DLLInitializationData* record = GetDLLInitializationData();
  EXPECT_EQ(record->kind, 3);
  EXPECT_EQ(record->print_handler, &printer_);
  EXPECT_EQ(record->extra_data, &extra);
}

// The host's handler is asked first; only its -1 lets the dummy handler answer.
struct ProxyCase {
  const char* name;
  std::int32_t host_kind;  // what the host's handler returns for request 31
  bool with_dummy;
  std::int32_t expected;
  // Requests the dummy must have seen: empty when the host answered or when no dummy was
  // registered.
  std::vector<std::int32_t> dummy_requests;
};

class ProxyOrder : public Binding, public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyOrder, AsksHostFirst) {
  const ProxyCase& c = GetParam();
  // For -1 the host handler stays unscripted, so it answers -1 and leaves the real cell alone.
  if (c.host_kind != -1) host_.answer(31, Answer{c.host_kind, {}, 1.5, {}});
  // The dummy is scripted even in the cases that do not register it, so a 5 there would reveal
  // that it was asked.
  dummy_.answer(31, Answer{5, {}, 2.5, {}});
  ASSERT_EQ(Bind(1, nullptr, &host_), 1);
  EXPECT_EQ(RegisterDummyOptionsHandler(c.with_dummy ? &dummy_ : nullptr), 0);
  double real = 0.0;
  EXPECT_EQ(Ask(31, nullptr, &real), c.expected);
  EXPECT_EQ(host_.requests(), std::vector<std::int32_t>{31});
  EXPECT_EQ(dummy_.requests(), c.dummy_requests);
  // The real value tells who wrote it: 1.5 is the host's, 2.5 the dummy's, and 0.0 means nobody
  // wrote. In HostFallsThroughToDummy the host returns -1, the dummy returns 5 and the cell holds
  // 2.5.
  EXPECT_EQ(real, c.expected == 5 ? 2.5 : c.expected == -1 ? 0.0 : 1.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyOrder,
                         ::testing::ValuesIn(std::vector<ProxyCase>{
                             {"HostAnswers", 3, true, 3, {}},
                             {"HostFallsThroughToDummy", -1, true, 5, {31}},
                             {"HostAnswersWithoutDummy", 3, false, 3, {}},
                             {"HostNoAnswerWithoutDummy", -1, false, -1, {}},
                         }),
                         CaseName{});

TEST_F(Binding, CellsWrittenBeforeNoAnswerReachTheDummy) {
  // The proxy does not reset the cells between the two handlers. The host writes 8 and 9.5 but
  // returns -1, then the second handler returns 5 without writing, so the caller gets 5 together
  // with the host's 8 and 9.5.
  host_.answer(31, Answer{-1, 8, 9.5, {}});
  ScriptedOptionsHandler silent;  // answers 5 and writes nothing
  silent.answer(31, Answer{5, {}, {}, {}});
  ASSERT_EQ(Bind(1, nullptr, &host_), 1);
  RegisterDummyOptionsHandler(&silent);
  std::int32_t integer = 0;
  double real = 0.0;
  EXPECT_EQ(Ask(31, &integer, &real), 5);
  EXPECT_EQ(integer, 8);
  EXPECT_EQ(real, 9.5);
}

TEST_F(Binding, AcceptedRecordBypassesTheProxy) {
  RegisterDummyOptionsHandler(&dummy_);
  // Taken before the rebind, because the accepted record then overwrites this pointer with the
  // host's own handler.
  QRVOptionsHandler* const proxy = GetDLLInitializationData()->options_handler;
  ASSERT_EQ(Bind(1, nullptr, &host_), 1);
  EXPECT_EQ(GetDLLInitializationData()->options_handler, &host_);
  EXPECT_NE(proxy, &host_);
}

// Registering again never makes the proxy a link of its own chain: the host's handler stays
// first and only the dummy changes. Each request must come back with a finite answer.
TEST_F(Binding, RegisteringTwiceReplacesOnlyTheDummy) {
  ScriptedOptionsHandler second;
  second.answer(31, Answer{6, {}, {}, {}});
  dummy_.answer(31, Answer{5, {}, {}, {}});
  ASSERT_EQ(Bind(1, nullptr, &host_), 1);
  EXPECT_EQ(RegisterDummyOptionsHandler(&dummy_), 0);
  // The record names the proxy by now. Taking that as the host's handler would make the proxy ask
  // itself, so the earlier link to host_ has to be kept.
  EXPECT_EQ(RegisterDummyOptionsHandler(&second), 0);
  EXPECT_EQ(Ask(31), 6);
  EXPECT_EQ(host_.requests(), std::vector<std::int32_t>{31});
  EXPECT_TRUE(dummy_.requests().empty());
}

TEST_F(Binding, RegisteringTwiceWithoutHostHandler) {
  EXPECT_EQ(RegisterDummyOptionsHandler(&dummy_), 1);
  // Null replaces the earlier dummy, so with no host handler either, nobody is left to answer and
  // the result is -1.
  EXPECT_EQ(RegisterDummyOptionsHandler(nullptr), 0);
  EXPECT_EQ(Ask(31), -1);
  EXPECT_TRUE(dummy_.requests().empty());
}

TEST_F(Binding, ProxyAsItsOwnDummyCountsAsNull) {
  ASSERT_EQ(Bind(1, nullptr, &host_), 1);
  RegisterDummyOptionsHandler(&dummy_);
  QRVOptionsHandler* const proxy = GetDLLInitializationData()->options_handler;
  // Kept as a dummy, the proxy would call itself without end. Counting it as null also drops
  // dummy_, which is why the request ends at -1 with dummy_ unasked.
  EXPECT_EQ(RegisterDummyOptionsHandler(proxy), 0);
  EXPECT_EQ(Ask(31), -1);
  EXPECT_EQ(host_.requests(), std::vector<std::int32_t>{31});
  EXPECT_TRUE(dummy_.requests().empty());
}

TEST_F(Binding, StoredRecordHandedBackThenRegisteredStaysFinite) {
  ScriptedOptionsHandler second;
  second.answer(31, Answer{6, {}, {}, {}});
  ASSERT_EQ(Bind(1, &printer_, &host_), 1);
  RegisterDummyOptionsHandler(&dummy_);
  // The record handed back names the proxy as its options handler. The proxy's link to host_ must
  // survive this, as the single request seen by host_ shows.
  ASSERT_EQ(KVInitialize(GetDLLInitializationData()), 1);
  EXPECT_EQ(RegisterDummyOptionsHandler(&second), 0);
  EXPECT_EQ(Ask(31), 6);
  EXPECT_EQ(host_.requests(), std::vector<std::int32_t>{31});
  EXPECT_TRUE(dummy_.requests().empty());
}

TEST_F(Binding, ProxyBoundFromARecordBeforeRegisteringAnswersNothing) {
  // A host may bind the proxy's address from an old stored record after rebinding.
  RegisterDummyOptionsHandler(nullptr);
  // The copy keeps the proxy's address past the next bind. Binding it again leaves the proxy with
  // neither host nor dummy behind it, and it must answer -1 rather than ask itself.
  DLLInitializationData record = *GetDLLInitializationData();
  ASSERT_EQ(Bind(1, nullptr, nullptr), 1);
  ASSERT_EQ(KVInitialize(&record), 1);
  EXPECT_EQ(Ask(31), -1);
}

}  // namespace
