// The data source's states: every request in every state, identity, status, tokens, XFERREADY.
#include <sys/sem.h>

#include <set>

#include "TestSupport.h"
#include "TwainTestSupport.h"
#include "scanner/AccessTocken.h"
#include "scanner/CautionAlert.h"

using namespace halvor7twn;
using namespace scanner;

using namespace twaintest;

namespace {

// Drives the data source through its entry point as a host would and checks three things after a
// request: the return code, the condition code and gCurrentState, which runs from 300 (closed)
// through 400 (open), 500 (enabled) and 600 (transfer ready) to 700 (transferring). A table covers
// single requests by state; the tests after it follow longer sequences, with notices recorded in
// SentRequests. Later tests count open hosts through a semaphore and hand the source a fake
// manager, whose own entry and memory functions show which route notices and containers take.
struct Cell {
  const char* request;
  int state;
  TW_UINT16 rc;
  TW_UINT16 cc;
  int newState;
};

// Sends the named request with a suitable record.
TW_UINT16 Send(Source& src, const std::string& request) {
  // The state table relies on Enable(true) stopping in state 500 in this fixture, where the source
  // waits for the user.
  if (request == "OPENDS") return src.Open();
  if (request == "CLOSEDS") return src.Close();
  if (request == "ENABLEDS") return src.Enable(true);
  if (request == "DISABLEDS") return src.Disable();
  if (request == "CAP_GET") {
    TW_CAPABILITY cap{};
    cap.Cap = CAP_XFERCOUNT;
    TW_UINT16 rc = src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
    // The source allocates the container for a get or a reset and the caller frees it. The free
    // also runs after a refusal, with the record still zeroed.
    FreeContainer(&cap);
    return rc;
  }
  if (request == "CAP_SET") return src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, 1);
  if (request == "CAP_RESET") {
    TW_CAPABILITY cap{};
    cap.Cap = ICAP_PIXELTYPE;
    TW_UINT16 rc = src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &cap);
    FreeContainer(&cap);
    return rc;
  }
  TW_PENDINGXFERS pending{};
  if (request == "ENDXFER") return src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  if (request == "RESET") return src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
  if (request == "PENDING_GET") return src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending);
  TW_UINT32 group = 0;
  if (request == "XFERGROUP") return src.Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group);
  TW_SETUPMEMXFER setup{};
  if (request == "SETUPMEMXFER") return src.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
  TW_IMAGELAYOUT layout{};
  if (request == "LAYOUT_GET") return src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
  if (request == "LAYOUT_SET") {
    // Only whole inches are set, giving a frame from 0,0 to 8,11 that fits the page in every
    // unit-free respect the table needs.
    layout.Frame.Right.Whole = 8;
    layout.Frame.Bottom.Whole = 11;
    return src.Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
  }
  TW_IMAGEINFO info{};
  if (request == "IMAGEINFO") return src.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
  ADD_FAILURE() << "unknown request " << request;
  // A value that no row expects, so a misspelt request name also fails the comparison.
  return 0xFFFF;
}

constexpr TW_UINT16 OK = TWRC_SUCCESS, FAIL = TWRC_FAILURE;
constexpr TW_UINT16 SEQ = TWCC_SEQERROR, NONE = TWCC_SUCCESS;

// A combination is checked only if it has a row. ENDXFER succeeds in every state but moves only
// 700, to 600, while RESET is refused below 600 and otherwise drops to 500. CLOSEDS succeeds even
// when the source is already closed. Settings change only in 400: CAP_SET, CAP_RESET and
// LAYOUT_SET are refused from 500 on, while CAP_GET still answers in 700.
const Cell kStateTable[] = {
    {"OPENDS", 300, OK, NONE, 400},
    {"OPENDS", 400, FAIL, SEQ, 400},
    {"OPENDS", 500, FAIL, SEQ, 500},
    {"OPENDS", 600, FAIL, SEQ, 600},
    {"OPENDS", 700, FAIL, SEQ, 700},
    // Closing an enabled source first disables it.
    {"CLOSEDS", 300, OK, NONE, 300},
    {"CLOSEDS", 400, OK, NONE, 300},
    {"CLOSEDS", 500, OK, NONE, 300},
    {"CLOSEDS", 600, OK, NONE, 300},
    {"CLOSEDS", 700, OK, NONE, 300},
    {"ENABLEDS", 300, FAIL, SEQ, 300},
    {"ENABLEDS", 400, OK, NONE, 500},
    {"ENABLEDS", 500, FAIL, SEQ, 500},
    {"ENABLEDS", 600, FAIL, SEQ, 600},
    {"ENABLEDS", 700, FAIL, SEQ, 700},
    {"DISABLEDS", 300, FAIL, SEQ, 300},
    {"DISABLEDS", 400, FAIL, SEQ, 400},
    {"DISABLEDS", 500, OK, NONE, 400},
    {"DISABLEDS", 600, OK, NONE, 400},
    {"DISABLEDS", 700, OK, NONE, 400},
    {"CAP_GET", 300, FAIL, SEQ, 300},
    {"CAP_GET", 400, OK, NONE, 400},
    {"CAP_GET", 500, OK, NONE, 500},
    {"CAP_GET", 600, OK, NONE, 600},
    {"CAP_GET", 700, OK, NONE, 700},
    {"CAP_SET", 300, FAIL, SEQ, 300},
    {"CAP_SET", 400, OK, NONE, 400},
    {"CAP_SET", 500, FAIL, SEQ, 500},
    {"CAP_SET", 600, FAIL, SEQ, 600},
    {"CAP_SET", 700, FAIL, SEQ, 700},
    {"CAP_RESET", 300, FAIL, SEQ, 300},
    {"CAP_RESET", 400, OK, NONE, 400},
    {"CAP_RESET", 500, FAIL, SEQ, 500},
    {"CAP_RESET", 600, FAIL, SEQ, 600},
    {"CAP_RESET", 700, FAIL, SEQ, 700},
    {"ENDXFER", 300, OK, NONE, 300},
    {"ENDXFER", 400, OK, NONE, 400},
    {"ENDXFER", 500, OK, NONE, 500},
    {"ENDXFER", 600, OK, NONE, 600},
    {"ENDXFER", 700, OK, NONE, 600},
    {"RESET", 300, FAIL, SEQ, 300},
    {"RESET", 400, FAIL, SEQ, 400},
    {"RESET", 500, FAIL, SEQ, 500},
    {"RESET", 600, OK, NONE, 500},
    {"RESET", 700, OK, NONE, 500},
    {"PENDING_GET", 300, FAIL, SEQ, 300},
    {"PENDING_GET", 400, OK, NONE, 400},
    {"PENDING_GET", 600, OK, NONE, 600},
    {"XFERGROUP", 300, FAIL, SEQ, 300},
    {"XFERGROUP", 400, OK, NONE, 400},
    {"XFERGROUP", 600, OK, NONE, 600},
    {"XFERGROUP", 700, FAIL, SEQ, 700},
    {"SETUPMEMXFER", 300, FAIL, SEQ, 300},
    {"SETUPMEMXFER", 500, OK, NONE, 500},
    {"SETUPMEMXFER", 700, FAIL, SEQ, 700},
    {"LAYOUT_GET", 300, FAIL, SEQ, 300},
    {"LAYOUT_GET", 600, OK, NONE, 600},
    {"LAYOUT_GET", 700, FAIL, SEQ, 700},
    {"LAYOUT_SET", 400, OK, NONE, 400},
    {"LAYOUT_SET", 500, FAIL, SEQ, 500},
    {"IMAGEINFO", 400, FAIL, SEQ, 400},
    {"IMAGEINFO", 500, FAIL, SEQ, 500},
    {"IMAGEINFO", 600, OK, NONE, 600},
};

class StateTable : public TwainTest, public ::testing::WithParamInterface<Cell> {};

}  // namespace

TEST_P(StateTable, AnswersAndMoves) {
  lldtest::PreferencesFolder prefs;
  const Cell& cell = GetParam();
  Reach(cell.state);
  EXPECT_EQ(Send(src, cell.request), cell.rc);
  EXPECT_EQ(gCurrentState, cell.newState);
  // Read last, since asking for the condition clears it. After a successful request it must be
  // TWCC_SUCCESS.
  EXPECT_EQ(src.Condition(), cell.cc);
}

// Test names must be unique, so a request and state pair may appear in the table only once.
INSTANTIATE_TEST_SUITE_P(EveryCell, StateTable, ::testing::ValuesIn(kStateTable), [](const auto& info) {
  return std::string(info.param.request) + "_in_" + std::to_string(info.param.state);
});

TEST_F(TwainTest, IdentityIsFilledOnceAndKeepsTheManagersId) {
  lldtest::PreferencesFolder prefs;
  TW_IDENTITY id{};
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
  // The unary plus makes a copy: the record is packed, and the test macro would otherwise bind a
  // reference to a possibly misaligned field.
  EXPECT_EQ(+id.Id, 0u);
  EXPECT_EQ(id.Version.MajorNum, 1);
  EXPECT_EQ(id.Version.MinorNum, 34);
  EXPECT_EQ(id.Version.Language, TWLG_USA);
  EXPECT_EQ(id.Version.Country, TWCY_USA);
  EXPECT_STREQ(id.Version.Info, "1.034");
  EXPECT_EQ(id.ProtocolMajor, 1);
  EXPECT_EQ(id.ProtocolMinor, 8);
  EXPECT_EQ(+id.SupportedGroups, DG_CONTROL | DG_IMAGE | DF_DS2);
  EXPECT_STREQ(id.Manufacturer, "Zenta");
  EXPECT_STREQ(id.ProductFamily, "Zenta Kestrelbox 4410 (TWAIN)");
  EXPECT_STREQ(id.ProductName, "Zenta Kestrelbox 4410 (TWAIN)");

  TW_IDENTITY open{};
  // The manager assigns the id before the open, and filling in the identity must not overwrite it.
  open.Id = kSourceId;
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &open), TWRC_SUCCESS);
  EXPECT_EQ(+open.Id, kSourceId);
  EXPECT_STREQ(open.ProductName, "Zenta Kestrelbox 4410 (TWAIN)");
  // The source manager asks for the identity with no origin before it opens the source.
  EXPECT_EQ(DS_Entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
}

TEST_F(TwainTest, NullRecordsAreBadValuesAndChangeNothing) {
  lldtest::PreferencesFolder prefs;
  struct Request {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
  };
  Reach(400);
  // The record is checked before the state: IMAGEINFO with a record in state 400 is a sequence
  // error in the table, but without one it is a bad value here.
  for (Request r :
       {Request{DG_CONTROL, DAT_IDENTITY, MSG_GET}, Request{DG_CONTROL, DAT_CAPABILITY, MSG_GET},
        Request{DG_CONTROL, DAT_CAPABILITY, MSG_SET}, Request{DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT},
        Request{DG_CONTROL, DAT_STATUS, MSG_GET}, Request{DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS},
        Request{DG_CONTROL, DAT_PENDINGXFERS, MSG_GET}, Request{DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET},
        Request{DG_CONTROL, DAT_XFERGROUP, MSG_GET}, Request{DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET},
        Request{DG_IMAGE, DAT_IMAGEINFO, MSG_GET}, Request{DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET},
        Request{DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET}}) {
    SCOPED_TRACE(r.dat);
    EXPECT_EQ(src.Call(r.dg, r.dat, r.msg, nullptr), TWRC_FAILURE);
    EXPECT_EQ(src.Condition(), TWCC_BADVALUE);
    EXPECT_EQ(gCurrentState, 400);
  }
  // A MSG_SET whose container is missing.
  TW_CAPABILITY cap{};
  cap.Cap = ICAP_PIXELTYPE;
  cap.ConType = TWON_ONEVALUE;
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_BADVALUE);
}

TEST_F(TwainTest, StatusEventAudioAndUnknownRequests) {
  lldtest::PreferencesFolder prefs;
  Reach(400);
  // A second open is refused, which leaves a condition to read: the first reading returns it, the
  // next finds it cleared.
  ASSERT_EQ(src.Open(), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
  EXPECT_EQ(src.Condition(), TWCC_SUCCESS);  // reported once

  TW_EVENT event{};
  // Preset to a real message, so that MSG_NULL afterwards proves the source wrote the field.
  event.TWMessage = MSG_XFERREADY;
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_NULL);

  // Leaves a sequence error pending again. The audio request that follows succeeds even with a
  // null record and replaces that condition with success.
  ASSERT_EQ(src.Open(), TWRC_FAILURE);
  EXPECT_EQ(src.Call(DG_AUDIO, 0x1201, MSG_GET, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(src.Condition(), TWCC_SUCCESS);

  // A real record rules out the null check, so each refusal below is for the request itself.
  std::uint8_t record[256] = {};
  struct Request {
    TW_UINT32 dg;
    TW_UINT16 dat;
    TW_UINT16 msg;
  };
  for (Request r :
       {Request{DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET}, Request{DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET},
        Request{DG_CONTROL, DAT_PARENT, MSG_OPENDSM}, Request{DG_CONTROL, DAT_STATUS, MSG_SET},
        Request{DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT},
        Request{DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY},
        Request{DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT}, Request{0x8, DAT_NULL, MSG_GET}}) {
    SCOPED_TRACE(r.dat);
    EXPECT_EQ(src.Call(r.dg, r.dat, r.msg, record), TWRC_FAILURE);
    EXPECT_EQ(src.Condition(), TWCC_BADPROTOCOL);
  }
  TW_UINT32 group = 0;
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_XFERGROUP, MSG_GET, &group), TWRC_SUCCESS);
  EXPECT_EQ(group, DG_IMAGE);
}

TEST_F(TwainTest, NoUIEnableAnnouncesTheTransferToTheHostBeforeItReturns) {
  lldtest::PreferencesFolder prefs;
  Reach(400);
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  EXPECT_EQ(gCurrentState, 600);
  // The notice is recorded before Enable returns, so a host must be able to take it while its own
  // enable call is still running.
  ASSERT_EQ(SentRequests().size(), 1u);
  const Sent& sent = SentRequests()[0];
  EXPECT_EQ(sent.msg, MSG_XFERREADY);
  EXPECT_EQ(sent.dat, DAT_NULL);
  EXPECT_EQ(sent.originId, kSourceId);
  EXPECT_EQ(sent.destId, kHostId);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 1);

  // With its window, the source waits for the user.
  ASSERT_EQ(src.Disable(), TWRC_SUCCESS);
  // Drops the first notice, so that an empty list below speaks only for the enable with the
  // window.
  SentRequests().clear();
  ASSERT_EQ(src.Enable(true), TWRC_SUCCESS);
  EXPECT_EQ(gCurrentState, 500);
  EXPECT_TRUE(SentRequests().empty());
  ASSERT_EQ(src.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);
}

TEST_F(TwainTest, CloseRequestGoesToTheHost) {
  lldtest::PreferencesFolder prefs;
  Reach(500);
  EXPECT_EQ(DS_CloseDSSequence(), TWRC_SUCCESS);
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_CLOSEDSREQ);
  EXPECT_EQ(SentRequests()[0].destId, kHostId);
  // The source only asks to be closed. It stays enabled until the host itself disables or closes
  // it.
  EXPECT_EQ(gCurrentState, 500);
}

// A failed enable leaves the source open (state 4): the host may change the settings and try again.
TEST_F(ScanningTest, AFailedEnableLeavesTheSourceOpen) {
  struct FailCase {
    const char* name;
    const char* sim;
    bool feeder;
  };
  for (const FailCase& c :
       {FailCase{"no scanner", "usb=0", false}, FailCase{"empty feeder", "adf=1;pages=0", true}}) {
    SCOPED_TRACE(c.name);
    lldtest::ScopedEnv sim("DXLLD_SIM", std::string(c.sim));
    // The fixture's alerts and the recorded notices outlive a pass, so both are cleared for the
    // counts below to cover this case alone.
    alerts.m_shown.clear();
    SentRequests().clear();
    Reach(400);
    // The feeder has to be chosen after the open and before the enable, since capabilities can be
    // set only in state 400.
    if (c.feeder) {
      ASSERT_EQ(src.SetOne(CAP_FEEDERENABLED, TWTY_BOOL, 1), TWRC_SUCCESS);
    }
    EXPECT_EQ(src.Enable(false), TWRC_FAILURE);
    EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
    EXPECT_EQ(gCurrentState, 400);
    // The object created for the enable must be gone again, or the second enable would meet a
    // leftover.
    EXPECT_EQ(g_pMainScanSettingDlg, nullptr);
    EXPECT_TRUE(SentRequests().empty());
    EXPECT_EQ(alerts.m_shown.size(), 1u);  // the reason was shown
    EXPECT_EQ(semDeviceTocken, -1);        // and the device is not held
    // The next set is served, and so is a second enable (which fails for the same reason).
    EXPECT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    EXPECT_EQ(src.Enable(false), TWRC_FAILURE);
    EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
    EXPECT_EQ(gCurrentState, 400);
    // Closes the source so that the next case starts from a new open.
    ASSERT_EQ(src.Close(), TWRC_SUCCESS);
  }
}

// Without a window to show, an enable that asks for one scans at once and says so.
TEST_F(ScanningTest, ShowUIWithoutAWindowScansAtOnce) {
  lldtest::ScopedEnv sim("DXLLD_SIM", std::string(""));
  Reach(400);
  ::testing::internal::CaptureStderr();
  TW_UINT16 rc = src.Enable(true);
  // The capture ends before the first assertion, because a failing ASSERT leaves the test at once
  // and would otherwise leave stderr captured.
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rc, TWRC_SUCCESS);
  EXPECT_NE(said.find("scanning at once"), std::string::npos) << said;
  EXPECT_EQ(gCurrentState, 600);
  ASSERT_EQ(SentRequests().size(), 1u);
  EXPECT_EQ(SentRequests()[0].msg, MSG_XFERREADY);
  EXPECT_TRUE(g_pMainScanSettingDlg->m_bNoUI);  // as without the window: no edge erasing
  ASSERT_EQ(src.Disable(), TWRC_SUCCESS);

  // Without the window asked for, nothing is said.
  SentRequests().clear();
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(SentRequests().size(), 1u);
}

TEST_F(TwainTest, WithoutItsOwnBundleTheSourceFails) {
  lldtest::PreferencesFolder prefs;
  // Both the identity request and the open need the bundle, and the failed open must leave the
  // source closed, in state 300.
  SetDataSourceBundle(nullptr);
  TW_IDENTITY id{};
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_FAILURE);
  EXPECT_EQ(src.Open(), TWRC_FAILURE);
  EXPECT_EQ(gCurrentState, 300);
}

// Two hosts hold the data source token at once; a second open in one host takes no second count.
TEST_F(TwainTest, DataSourceTokenCountsTheOpenHosts) {
  lldtest::PreferencesFolder prefs;
  std::optional<std::string> file = GetDSTokenFile(kDataSourceLocation);
  ASSERT_TRUE(file);
  // The semaphore behind the token file counts the hosts that have the source open, and the test
  // reads it directly at each step.
  int semid = getDSSemid_(*file);
  ASSERT_GE(semid, 0);
  lldtest::Pipe opened, quit;
  lldtest::Child other([&] {
    // The child plays a second host, so it first resets the source's state and then opens it on
    // its own account.
    ResetDataSourceForTests();
    Source child;
    if (child.Open() != TWRC_SUCCESS) return 1;
    opened.send('o');
    quit.receive();
    return child.Close() == TWRC_SUCCESS ? 0 : 1;
  });
  // Waits until the child has the source open; reading the semaphore earlier would race with it.
  // The child then holds on until it gets the 'q', so the count of 2 below is stable.
  ASSERT_EQ(opened.receive(), 'o');
  EXPECT_EQ(lldtest::SemValue(semid), 1);
  ASSERT_EQ(src.Open(), TWRC_SUCCESS);
  EXPECT_EQ(lldtest::SemValue(semid), 2);
  // The refused open must not raise the count, otherwise this host's single close would leave it
  // at 1 for good.
  EXPECT_EQ(src.Open(), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
  EXPECT_EQ(lldtest::SemValue(semid), 2);
  quit.send('q');
  // Waiting for the child to end makes sure its close has lowered the count before it is read.
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(lldtest::SemValue(semid), 1);
  ASSERT_EQ(src.Close(), TWRC_SUCCESS);
  EXPECT_EQ(lldtest::SemValue(semid), 0);
  ASSERT_EQ(src.Close(), TWRC_SUCCESS);  // closed already: nothing more to lower
  EXPECT_EQ(lldtest::SemValue(semid), 0);
}

namespace {

// A TWAIN 2 manager as the source sees it: an entry that records, and handles that are not the
// blocks they hold, so that a block taken or freed the wrong way shows.
struct ManagerBlock {
  // A handle points at this struct, not at the bytes, so code that reads a container straight
  // through the handle meets this field instead of the item type.
  std::uint32_t magic = 0x54574D32;
  std::vector<std::uint8_t> bytes;
};
// Every block handed out and not yet freed. Block looks handles up here, and
// EntryPointTest::TearDown expects the set to be empty.
std::set<ManagerBlock*>& LiveBlocks() {
  static std::set<ManagerBlock*> live;
  return live;
}
std::vector<Sent>& HandedOverEntryRequests() {
  static std::vector<Sent> sent;
  return sent;
}
TW_UINT16 HandedOverEntry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg,
                          TW_MEMREF) {
  // A null identity is recorded as 0xFFFFFFFF, so it cannot be mistaken for an id of 0.
  HandedOverEntryRequests().push_back(
      {origin ? origin->Id : 0xFFFFFFFF, dest ? dest->Id : 0xFFFFFFFF, dat, msg});
  return TWRC_SUCCESS;
}
TW_HANDLE BlockAllocate(TW_UINT32 size) {
  auto* b = new ManagerBlock;
  b->bytes.assign(size, 0xAB);  // not zeroed, as the standard allows
  LiveBlocks().insert(b);
  return b;
}
ManagerBlock* Block(TW_HANDLE h) {
  auto* b = static_cast<ManagerBlock*>(h);
  // The pointer is only compared with the known blocks, never followed, so a foreign or already
  // freed handle gives a test failure and a null result rather than a bad memory access.
  EXPECT_TRUE(LiveBlocks().count(b)) << "not a manager handle";
  return LiveBlocks().count(b) ? b : nullptr;
}
void BlockFree(TW_HANDLE h) {
  if (ManagerBlock* b = Block(h)) {
    // Erased before the delete, so a second free of the same handle is reported by Block and
    // deletes nothing.
    LiveBlocks().erase(b);
    delete b;
  }
}
TW_MEMREF BlockLock(TW_HANDLE h) {
  // The only way from a handle to its bytes; for an unknown handle the answer is null.
  ManagerBlock* b = Block(h);
  return b ? b->bytes.data() : nullptr;
}
// Nothing to do: a block's bytes stay where they are from allocation to free.
void BlockUnlock(TW_HANDLE) {}

TW_ENTRYPOINT ManagerEntryPoint() {
  // The first field is the record's own size. The source checks it, and
  // RefusesAHandOverItCannotUse shortens it to be refused.
  return TW_ENTRYPOINT{
      sizeof(TW_ENTRYPOINT), HandedOverEntry, BlockAllocate, BlockFree, BlockLock, BlockUnlock};
}

class EntryPointTest : public TwainTest {
 protected:
  void SetUp() override {
    TwainTest::SetUp();
    // The list is static and shared by the tests, so notices of an earlier one must be dropped.
    HandedOverEntryRequests().clear();
  }
  void TearDown() override {
    TwainTest::TearDown();
    // Looked at after the base class has torn down, so that blocks released there do not count as
    // left over.
    EXPECT_TRUE(LiveBlocks().empty()) << "manager blocks left";
  }
  // The record is a local copy that ends with this call, so for later notices and containers the
  // source must have kept the functions, not the address.
  TW_UINT16 HandOver(TW_ENTRYPOINT ep) { return src.Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep); }
  lldtest::PreferencesFolder prefs;
};

}  // namespace

TEST_F(EntryPointTest, NoticesGoThroughTheHandedOverEntryFromTheAssignedId) {
  // The hand-over has to come before Reach opens the source; once it is open, it is refused with a
  // sequence error.
  ASSERT_EQ(HandOver(ManagerEntryPoint()), TWRC_SUCCESS);
  src.host.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2 | DF_DSM2;
  Reach(600);
  ASSERT_EQ(HandedOverEntryRequests().size(), 1u);
  EXPECT_EQ(HandedOverEntryRequests()[0].msg, MSG_XFERREADY);
  EXPECT_EQ(HandedOverEntryRequests()[0].dat, DAT_NULL);
  EXPECT_EQ(HandedOverEntryRequests()[0].originId, kSourceId);
  EXPECT_EQ(HandedOverEntryRequests()[0].destId, kHostId);
  EXPECT_EQ(DS_CloseDSSequence(), TWRC_SUCCESS);
  EXPECT_EQ(HandedOverEntryRequests().back().msg, MSG_CLOSEDSREQ);
  EXPECT_TRUE(SentRequests().empty());  // the global look-up is not used

  // Closed, the source forgets the manager: the next open without a hand-over looks it up again.
  ASSERT_EQ(src.Close(), TWRC_SUCCESS);
  HandedOverEntryRequests().clear();
  Reach(600);
  EXPECT_TRUE(HandedOverEntryRequests().empty());
  // With the manager forgotten, the same steps send the notice by the global look-up, which
  // SentRequests records.
  EXPECT_EQ(SentRequests().size(), 1u);
}

TEST_F(EntryPointTest, ContainersUseTheManagersMemoryOnlyWhenTheHostSpeaksTwain2) {
  // The hand-over is accepted from both hosts. What decides whose memory is used is the DF_APP2
  // flag in the host's identity.
  for (bool app2 : {true, false}) {
    SCOPED_TRACE(app2 ? "TWAIN 2 host" : "TWAIN 1 host");
    ASSERT_EQ(HandOver(ManagerEntryPoint()), TWRC_SUCCESS);
    src.host.SupportedGroups = DG_CONTROL | DG_IMAGE | (app2 ? DF_APP2 : 0);
    Reach(400);
    TW_CAPABILITY cap{};
    cap.Cap = ICAP_PIXELTYPE;
    ASSERT_EQ(src.Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &cap), TWRC_SUCCESS);
    TW_HANDLE h = cap.hContainer;  // the record is packed: no reference to its pointer
    ASSERT_NE(h, nullptr);
    // Found among the live blocks means the source allocated through the manager. The cast pointer
    // is only compared, so it does no harm when the handle comes from elsewhere.
    EXPECT_EQ(LiveBlocks().count(static_cast<ManagerBlock*>(h)), app2 ? 1u : 0u);
    TW_ONEVALUE one;
    std::memcpy(&one, twain::HandleLock(h), sizeof one);
    EXPECT_EQ(+one.ItemType, TWTY_UINT16);  // a clean record, though the manager's blocks come unzeroed
    EXPECT_EQ(+one.Item, static_cast<TW_UINT32>(TWPT_RGB));
    // Must go through the matching free function: a manager block freed another way would stay in
    // LiveBlocks and fail the tear-down.
    FreeContainer(&cap);
    // A container of the host's is read through the same functions.
    EXPECT_EQ(src.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    EXPECT_EQ(SettingImageType(), 1);
    // Closing makes the source forget the manager and brings it back to 300, where the next pass
    // can hand over again.
    ASSERT_EQ(src.Close(), TWRC_SUCCESS);
  }
}

TEST_F(EntryPointTest, RefusesAHandOverItCannotUse) {
  TW_ENTRYPOINT shortRecord = ManagerEntryPoint();
  // Too small to hold the whole record, so the source must refuse it rather than read function
  // pointers beyond the stated size.
  shortRecord.Size = 8;
  EXPECT_EQ(HandOver(shortRecord), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_BADVALUE);
  TW_ENTRYPOINT ep = ManagerEntryPoint();
  EXPECT_EQ(src.Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &ep), TWRC_FAILURE);
  EXPECT_EQ(src.Condition(), TWCC_BADPROTOCOL);
  Reach(400);
  EXPECT_EQ(HandOver(ManagerEntryPoint()), TWRC_FAILURE);  // only before the open
  EXPECT_EQ(src.Condition(), TWCC_SEQERROR);
  // None of the refused hand-overs may leave anything behind: the notice takes the global route
  // and the fake entry sees nothing.
  ASSERT_EQ(src.Enable(false), TWRC_SUCCESS);
  EXPECT_TRUE(HandedOverEntryRequests().empty());
  EXPECT_EQ(SentRequests().size(), 1u);
}
