// Cursors and the input method as the robot reads them, and the opener's argument vector.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "carbon/CarbonSystem.h"
#include "core/runloop.h"
#include "testsupport/TestSupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempFolder;

// Drives the cursor, input method and opener calls and then checks what the robot side of the
// carbon namespace reports about them. The state behind those calls is shared by the whole
// process, so the fixture resets it around each test and puts the default opener back. The opener
// tests use small shell scripts that log what they received into a temporary folder. Opening does
// not wait for the program, so a test first waits for the opener to end and then reads the log.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override { carbon::ResetSystemState(); }
  void TearDown() override {
    // An empty name selects the default opener, so a script path set by one test does not reach
    // the next.
    carbon::SetOpenerProgram("");
    carbon::ResetSystemState();
  }
};

TEST_F(SystemTest, CursorsAsTheRobotReadsThem) {
  EXPECT_TRUE(carbon::CurrentCursor().theme);
  EXPECT_EQ(carbon::CurrentCursor().themeCursor, kThemeArrowCursor);
  EXPECT_EQ(SetThemeCursor(kThemeWatchCursor), noErr);
  EXPECT_EQ(carbon::CurrentCursor().themeCursor, kThemeWatchCursor);
  // 99 stands for a cursor number that is refused; the watch cursor set before must survive.
  EXPECT_EQ(SetThemeCursor(99), paramErr);
  EXPECT_EQ(carbon::CurrentCursor().themeCursor, kThemeWatchCursor) << "a refused cursor changes nothing";

  // 16 by 16 pixels of 4 bytes give 1024 bytes, and a row takes 16 * 4 = 64. The provider gets no
  // release callback, so this vector stays the owner and must outlive the image.
  std::vector<UInt8> pixels(16 * 16 * 4, 0xFF);
  CGDataProviderRef p = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size(), nullptr);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGImageRef image =
      CGImageCreate(16, 16, 8, 32, 64, rgb, kCGImageAlphaPremultipliedLast, p, nullptr, false, 0);
  // The image holds its own references to provider and colour space, so the test drops its own at
  // once.
  CGDataProviderRelease(p);
  CGColorSpaceRelease(rgb);
  ImageCursorRef cross = CreateImageCursor(image, {7, 7});
  CGImageRelease(image);  // the cursor keeps its image
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(CreateImageCursor(nullptr, {0, 0}), nullptr);
  EXPECT_EQ(SetImageCursor(cross), noErr);
  const carbon::CursorState& c = carbon::CurrentCursor();
  EXPECT_FALSE(c.theme);
  EXPECT_EQ(c.width, 16u);
  EXPECT_EQ(c.hotSpot.x, 7);
  EXPECT_EQ(c.hotSpot.y, 7);
  ReleaseImageCursor(cross);
  EXPECT_EQ(carbon::CurrentCursor().width, 16u) << "the shown cursor stays after its release";
  EXPECT_EQ(SetImageCursor(nullptr), paramErr);
  EXPECT_EQ(SetThemeCursor(kThemeArrowCursor), noErr);
  EXPECT_TRUE(carbon::CurrentCursor().theme);
  // Three accepted changes: watch, image, arrow. The refused 99 and the null image cursor are not
  // counted.
  EXPECT_EQ(carbon::CurrentCursor().changes, 3);
}

// The window's input method saved on deactivation and put back on activation, as the main window
// does it: the state and the recorded calls.
TEST_F(SystemTest, InputMethodSavedAndRestored) {
  Component roman = nullptr;
  // 9/9 is a deliberately wrong start value; finding Roman and English in it afterwards proves
  // that the call wrote the record.
  ScriptLanguageRecord english{9, 9};
  ASSERT_EQ(GetDefaultInputMethodOfClass(&roman, &english, kKeyboardInputMethodClass), noErr);
  EXPECT_EQ(carbon::InputMethodName(roman), "U.S.");
  EXPECT_EQ(english, (ScriptLanguageRecord{smRoman, langEnglish}));
  Component kana = carbon::InstallInputMethod("Kotoeri", {1, 11});
  // The user types in Kotoeri while the window is active.
  ScriptLanguageRecord japanese{1, 11};
  ASSERT_EQ(SetDefaultInputMethodOfClass(kana, &japanese, kKeyboardInputMethodClass), noErr);
  ASSERT_EQ(SetTextServiceLanguage(&japanese), noErr);
  // Deactivated: remember the window's method.
  Component saved = nullptr;
  ScriptLanguageRecord savedLanguage;
  // The language has to be read first, because the next call takes it as the language whose
  // default method is wanted.
  ASSERT_EQ(GetTextServiceLanguage(&savedLanguage), noErr);
  ASSERT_EQ(GetDefaultInputMethodOfClass(&saved, &savedLanguage, kKeyboardInputMethodClass), noErr);
  EXPECT_EQ(saved, kana);
  // A null document is refused with paramErr, yet the call still counts as a deactivation, as the
  // counters below show.
  EXPECT_EQ(DeactivateTSMDocument(nullptr), paramErr);
  // Another application switches back to the roman method meanwhile.
  SetDefaultInputMethodOfClass(roman, &english, kKeyboardInputMethodClass);
  SetTextServiceLanguage(&english);
  // Moves the key script away from the saved one, so the value 1 checked later can come only from
  // the restoring call.
  KeyScript(smRoman);
  // Activated: put the window's method back.
  ActivateTSMDocument(nullptr);
  ASSERT_EQ(SetDefaultInputMethodOfClass(saved, &savedLanguage, kKeyboardInputMethodClass), noErr);
  ASSERT_EQ(SetTextServiceLanguage(&savedLanguage), noErr);
  // Script 1 combined with the force bit gives 129. The call list keeps that raw number, while the
  // state splits it into key script 1 and the forced flag.
  KeyScript(static_cast<SInt16>(savedLanguage.fScript | smKeyForceKeyScriptMask));

  const carbon::InputMethodState& s = carbon::InputMethods();
  EXPECT_EQ(s.defaultMethod, kana);
  EXPECT_EQ(s.defaultLanguage, (ScriptLanguageRecord{1, 11}));
  EXPECT_EQ(s.textServiceLanguage, (ScriptLanguageRecord{1, 11}));
  EXPECT_EQ(s.keyScript, 1);
  EXPECT_TRUE(s.keyScriptForced);
  EXPECT_EQ(s.documentActivations, 1);
  EXPECT_EQ(s.documentDeactivations, 1);
  // The last four calls are exactly the restoring sequence, order included. They are copied out
  // before the refused calls below are made.
  const std::vector<std::string> tail(s.calls.end() - 4, s.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ActivateTSMDocument (null)",
                                            "SetDefaultInputMethodOfClass Kotoeri 1/11",
                                            "SetTextServiceLanguage 1/11", "KeyScript 129"}));

  // Before the window ever saved a method, restoring finds none and changes nothing.
  ScriptLanguageRecord none;
  // Each of these four calls has one bad argument: no method, no language, a class other than
  // keyboard input, and no place for the result.
  EXPECT_EQ(SetDefaultInputMethodOfClass(nullptr, &none, kKeyboardInputMethodClass), paramErr);
  EXPECT_EQ(SetDefaultInputMethodOfClass(kana, nullptr, kKeyboardInputMethodClass), paramErr);
  EXPECT_EQ(SetDefaultInputMethodOfClass(kana, &none, FOUR("tsvc")), paramErr);
  EXPECT_EQ(GetDefaultInputMethodOfClass(nullptr, &none, kKeyboardInputMethodClass), paramErr);
  EXPECT_EQ(carbon::InputMethods().defaultMethod, kana);
  KeyScript(-1);
  EXPECT_EQ(carbon::InputMethods().keyScript, 1) << "script verbs are not offered";
}

// A fake opener that writes its argument count and its arguments, each ended by a zero byte.
std::string MakeFakeOpener(const TempFolder& t, const std::string& name) {
  std::string path = t.file(name);
  // The stream is a temporary, so the script is written out and closed at the end of this
  // statement, before anyone runs it. The log path is fixed in the script's text. With the count
  // on its own line and a zero byte after each argument, an argument holding spaces or line breaks
  // can't be mistaken for two.
  std::ofstream(path)
      << "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \""
      << t.file("log") << "\"\n";
  chmod(path.c_str(), 0700);
  return path;
}

TEST_F(SystemTest, OpenerGetsExactlyOneArgument) {
  TempFolder t("carbon-system");
  carbon::SetOpenerProgram(MakeFakeOpener(t, "opener"));
  // The texts below contain commands that would create this file if a shell interpreted them.
  const std::string marker = t.file("pwned");
  struct Case {
    std::string given, passed;
  };
  // Four of the five texts must arrive unchanged. A leading dash gets "./" in front, so the opener
  // reads "--help" as a path and not as an option.
  const Case cases[] = {
      {"/Library/Help Files/Kestrelbox Help/index.html", "/Library/Help Files/Kestrelbox Help/index.html"},
      {"https://example.com/support?a=1;touch " + marker + "&b=$(touch " + marker + ")`touch " + marker + "`",
       "https://example.com/support?a=1;touch " + marker + "&b=$(touch " + marker + ")`touch " + marker +
           "`"},
      {"it's \"quoted\" | cat > " + marker, "it's \"quoted\" | cat > " + marker},
      {"--help", "./--help"},
      {"line\nbreak", "line\nbreak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // A log left by the previous case could otherwise pass for this one's.
    std::filesystem::remove(t.file("log"));
    ASSERT_EQ(carbon::OpenWithDefaultApplication(c.given), noErr);
    carbon::WaitForOpeners();
    // The zero byte is added as a string of length one, since a "\0" literal would convert to an
    // empty string.
    EXPECT_EQ(ReadFile(t.file("log")), "1\n" + c.passed + std::string(1, '\0'));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "no shell ran the text";
  }
  std::string launched;
  std::filesystem::remove(t.file("log"));
  ASSERT_EQ(LSOpenCFURLRef("https://example.com/en/", &launched), noErr);
  carbon::WaitForOpeners();
  EXPECT_EQ(launched, "https://example.com/en/");
  EXPECT_EQ(ReadFile(t.file("log")), std::string("1\nhttps://example.com/en/") + '\0');
  EXPECT_EQ(carbon::OpenWithDefaultApplication(""), paramErr);
  // The explicit length 3 keeps the zero byte inside the string. A program argument ends at its
  // first zero byte, so this one would arrive as "a".
  EXPECT_EQ(carbon::OpenWithDefaultApplication(std::string("a\0b", 3)), paramErr);
  // A missing program must be reported by the opening call itself.
  carbon::SetOpenerProgram(t.file("no-such-opener"));
  EXPECT_EQ(carbon::OpenWithDefaultApplication("/tmp"), kLSApplicationNotFoundErr);
}

TEST_F(SystemTest, OpenerFoundOnPath) {
  TempFolder t("carbon-system");
  MakeFakeOpener(t, "xdg-open");
  const char* old = std::getenv("PATH");
  // Copied before the change, because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  // The temporary folder goes first, so the fake wins over an installed xdg-open.
  setenv("PATH", (t.path + ":" + saved).c_str(), 1);
  carbon::SetOpenerProgram("");  // the default: xdg-open, looked up on PATH
  OSStatus r = carbon::OpenWithDefaultApplication("/home/user/Scan 1.pdf");
  carbon::WaitForOpeners();
  // PATH is put back before the assertion, which leaves the function when it fails.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(r, noErr);
  EXPECT_EQ(ReadFile(t.file("log")), std::string("1\n/home/user/Scan 1.pdf") + '\0');
}

// The states of this process's children, from /proc.
std::vector<char> ChildStates() {
  std::vector<char> states;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // Entries that are not processes, and processes that ended since the listing, yield no line
    // and are skipped.
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The program name stands in parentheses and may itself contain spaces or a closing one, so
    // the last is the end. From "42 (a) b) Z 7" this leaves state Z and parent 7.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (rest >> state >> parent && parent == getpid()) states.push_back(state);
  }
  return states;
}

TEST_F(SystemTest, AnOpenerThatEndsIsCollectedByTheNextPassAndGetsNoneOfOurFiles) {
  TempFolder t;
  int stray = open("/dev/null", O_RDONLY);  // a descriptor a careless spawn would hand on
  // Descriptors 0 to 2 are the standard streams, which a child may have open, so the probe must
  // lie above them.
  ASSERT_GE(stray, 3);
  std::string opener = t.file("opener");
  // The script looks for the same descriptor number in its own process. It writes to a side file
  // and renames it, so the log appears complete or not at all.
  std::ofstream(opener) << "#!/bin/sh\nif [ -e /proc/self/fd/" << stray
                        << " ]; then echo inherited; else echo clean; fi > \"" << t.file("log")
                        << ".part\"\nmv \"" << t.file("log") << ".part\" \"" << t.file("log") << "\"\n";
  chmod(opener.c_str(), 0700);
  carbon::SetOpenerProgram(opener);
  ASSERT_EQ(carbon::OpenWithDefaultApplication("/tmp"), noErr);
  // Waits (without a deadline of its own: the test's time-out stands) until the opener has ended.
  while (ChildStates() != std::vector<char>{'Z'}) usleep(10000);
  close(stray);
  EXPECT_EQ(ReadFile(t.file("log")), "clean\n");
  // The pass is what collects the child; until here it had to remain a zombie.
  core::RunLoop::main().endOfPass();
  EXPECT_TRUE(ChildStates().empty()) << "the ended opener is no zombie after the pass";
}

}  // namespace
