// Message boxes from several threads, their z-order, answers and failures.
#include "platform/dialogs/fixture.h"

namespace dialogs_test {
namespace {

struct BoxRun {
  const wchar_t* text = L"Battery Low, Go To Sleep?";
  const wchar_t* caption = L"Kestrune";
  UINT type = MB_TOPMOST | MB_ICONQUESTION | MB_YESNO;
  HWND owner = nullptr;
  std::atomic<DWORD> thread{0};  // the thread it runs on
  std::atomic<int> result{-5};
  std::atomic<DWORD> error{0};
};

DWORD WINAPI RunBox(LPVOID parameter) {
  auto* run = static_cast<BoxRun*>(parameter);
  run->thread = GetCurrentThreadId();
  run->result = MessageBoxW(run->owner, run->text, run->caption, run->type);
  run->error = GetLastError();
  return 0;
}

class MessageBoxes : public Device {
 protected:
  // The button of `box` labelled `label`.
  HWND button(HWND box, const wchar_t* label) {
    // Matches by window text and takes the first child that fits. A missing label marks the test
    // as failed but lets it go on with null.
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (text(c) == label) return c;
    ADD_FAILURE() << "no button " << label;
    return nullptr;
  }
  HWND box(const wchar_t* caption) { return FindWindowW(L"MessageBox", caption); }
};

TEST_F(MessageBoxes, BoxesOnTwoThreadsBlockOnlyTheirOwn) {
  BoxRun first, second;
  // Boxes share one window class, so different captions are what lets box() tell them apart.
  first.caption = L"First";
  second.caption = L"Second";
  HANDLE one = start(RunBox, &first);
  HANDLE two = start(RunBox, &second);
  HWND box_one = box(L"First"), box_two = box(L"Second");
  ASSERT_NE(box_one, nullptr);
  ASSERT_NE(box_two, nullptr);
  // The later box is in front.
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), box_two);
  EXPECT_TRUE(running(one));
  EXPECT_TRUE(running(two));
  // Answered in the other order: the second first.
  tap(button(box_two, L"No"));
  finish(two);
  EXPECT_EQ(second.result.load(), IDNO);
  // Ending the second box must leave the first one's thread waiting.
  EXPECT_TRUE(running(one));
  EXPECT_FALSE(IsWindow(box_two));
  tap(button(box_one, L"Yes"));
  finish(one);
  EXPECT_EQ(first.result.load(), IDYES);
}

TEST_F(MessageBoxes, TopmostBoxGoesAboveEarlierTopmostWindows) {
  // Covers the work area from the test thread, so a box that is not topmost ends up behind it.
  HWND pinned = plain_window(L"", WS_EX_TOPMOST);
  BoxRun plain;
  plain.caption = L"Plain";
  plain.type = MB_OK;
  HANDLE under = start(RunBox, &plain);
  // Not topmost: it stays under the pinned window.
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), pinned);
  BoxRun question;
  HANDLE above = start(RunBox, &question);
  HWND top = box(L"Kestrune");
  EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), top);
  RECT r;
  GetWindowRect(top, &r);
  // Asks which window a tap would hit, two pixels below the box's top edge, as well as which comes
  // first in the z-order.
  EXPECT_EQ(sys().window_at((r.left + r.right) / 2, r.top + 2), top);
  key(VK_RETURN);  // Yes is the default
  finish(above);
  EXPECT_EQ(question.result.load(), IDYES);
  // The plain box lies under the pinned window, where a tap could land on the wrong one, so the
  // click is sent straight to its button.
  SendMessageW(button(box(L"Plain"), L"OK"), BM_CLICK, 0, 0);
  finish(under);
  EXPECT_EQ(plain.result.load(), IDOK);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  DestroyWindow(pinned);
}

TEST_F(MessageBoxes, AnswersByButtonAndKey) {
  struct Case {
    UINT type;
    const wchar_t* press;  // a button label, or null for the keys
    std::vector<int> keys;
    int expected;
  };
  // Escape picks Cancel where there is one and OK where that is the sole button. A Yes/No box has
  // neither, so it stays up: Tab then moves from Yes to No and Enter presses No, giving IDNO.
  const Case cases[] = {
      {MB_OK, L"OK", {}, IDOK},
      {MB_OK, nullptr, {VK_ESCAPE}, IDOK},
      {MB_OKCANCEL, L"Cancel", {}, IDCANCEL},
      {MB_OKCANCEL, nullptr, {VK_ESCAPE}, IDCANCEL},
      {MB_YESNO, L"Yes", {}, IDYES},
      {MB_YESNO, L"No", {}, IDNO},
      {MB_YESNO, nullptr, {VK_ESCAPE, VK_TAB, VK_RETURN}, IDNO},  // Escape does nothing
      {MB_YESNOCANCEL, nullptr, {VK_ESCAPE}, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONWARNING, L"No", {}, IDNO},
  };
  for (const Case& c : cases) {
    BoxRun run;
    run.type = c.type;
    HANDLE thread = start(RunBox, &run);
    HWND shown = box(L"Kestrune");
    ASSERT_NE(shown, nullptr);
    // A row with a label has no keys, so the loop after the tap does nothing for it.
    if (c.press) tap(button(shown, c.press));
    for (int vk : c.keys) key(vk);
    finish(thread);
    EXPECT_EQ(run.result.load(), c.expected) << "type " << c.type;
  }
}

// A box whose text is wider than the screen (a word that cannot be broken)
// is as wide as the work area less four pixels each side.
TEST_F(MessageBoxes, ALongTextMakesTheBoxAsWideAsTheWorkAreaAllows) {
  BoxRun run;
  run.text = L"/storage/card/a/folder/far/too/long/to/fit/on/one/line/of/the/screen.txt";
  HANDLE thread = start(RunBox, &run);
  RECT r;
  ASSERT_TRUE(GetWindowRect(box(L"Kestrune"), &r));
  EXPECT_EQ(r.left, 4);
  EXPECT_EQ(r.right, 236);
  key(VK_RETURN);
  finish(thread);
}

TEST_F(MessageBoxes, OwnerIsDisabledWhileTheBoxStands) {
  HWND owner = plain_window(L"Main");
  BoxRun run;
  run.owner = owner;
  // No button bits are set, which is the same as MB_OK, so the box has an OK button and Enter
  // answers IDOK.
  run.type = MB_ICONINFORMATION;
  HANDLE thread = start(RunBox, &run);
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_EQ(GetParent(box(L"Kestrune")), owner);
  // The console's view: the box, its text and its button.
  const std::string list = sys().window_list();
  EXPECT_NE(list.find("MessageBox \"Kestrune\""), std::string::npos) << list;
  EXPECT_NE(list.find("STATIC \"Battery Low, Go To Sleep?\""), std::string::npos) << list;
  EXPECT_NE(list.find("BUTTON \"OK\""), std::string::npos) << list;
  key(VK_RETURN);
  finish(thread);
  EXPECT_EQ(run.result.load(), IDOK);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetForegroundWindow(), owner);
  close_window(owner);
}

// A box ended by a quit message, not by an answer, still enables its owner
// before it goes, so that the activation returns to the owner.
TEST_F(MessageBoxes, ABoxEndedByQuitGivesTheActivationBackToItsOwner) {
  HWND owner = plain_window(L"Main");
  BoxRun run;
  run.owner = owner;
  run.type = MB_ICONINFORMATION;
  HANDLE thread = start(RunBox, &run);
  ASSERT_EQ(GetForegroundWindow(), box(L"Kestrune"));
  ASSERT_TRUE(PostThreadMessageW(run.thread, WM_QUIT, 3, 0));
  finish(thread);
  EXPECT_EQ(run.result.load(), 0);
  EXPECT_EQ(box(L"Kestrune"), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetForegroundWindow(), owner);
  close_window(owner);
}

// A box gives back what it takes: its font, the DCs that measured its
// text, the DCs of its paints. Shown and answered again and again, it
// leaves as many GDI objects and window DCs as its first time did.
TEST_F(MessageBoxes, EachBoxGivesBackItsFontAndDcs) {
  expect_each_gives_back([&] {
    BoxRun run;
    HANDLE thread = start(RunBox, &run);
    key(VK_RETURN);
    finish(thread);
    EXPECT_EQ(run.result.load(), IDYES);
  });
}

// A box of another thread, owned by nobody, takes the keys while it stands
// and gives them back to the window that had them.
TEST_F(MessageBoxes, KeysComeBackToTheActiveWindowAfterABox) {
  HWND panel = plain_window();
  // The panel has to be in front before the box appears, or there would be nothing for the keys to
  // return to.
  ASSERT_EQ(GetForegroundWindow(), panel);
  BoxRun run;
  HANDLE thread = start(RunBox, &run);
  EXPECT_EQ(GetForegroundWindow(), box(L"Kestrune"));
  key(VK_RETURN);
  finish(thread);
  EXPECT_EQ(run.result.load(), IDYES);
  EXPECT_EQ(GetForegroundWindow(), panel);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  key('Q');
  // The queue was emptied before the key was typed, so this key press is the new one. The filter
  // passes over whatever else is waiting.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, panel);
  DestroyWindow(panel);
}

TEST_F(MessageBoxes, BoxesThatCannotBeShownReturnZero) {
  struct Case {
    HWND owner;
    UINT type;
    DWORD error;
  };
  // The calls block nothing because they are refused before a box is made; one that did appear
  // would hold the test thread.
  const Case cases[] = {
      {nullptr, 2, ERROR_INVALID_PARAMETER},  // abort, retry, ignore: not on the device
      {nullptr, 0x50, ERROR_INVALID_PARAMETER},  // no such icon
      {reinterpret_cast<HWND>(static_cast<uintptr_t>(0x40)), MB_OK, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) {
    // Two rows expect the same error, so without this reset the second could pass on what the
    // first left behind.
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(c.owner, L"x", L"y", c.type), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A null caption matches any box, so this covers all the rows at once.
  EXPECT_EQ(FindWindowW(L"MessageBox", nullptr), nullptr);
}

}  // namespace
}  // namespace dialogs_test
