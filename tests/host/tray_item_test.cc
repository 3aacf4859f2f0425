// The tray's status-notifier item on a private bus of the test's own: what
// each change of the state shown emits, and what the panel then reads.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "display/tray_item.h"
#include "platform/power/mock_bus.h"

namespace host {
namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";

class TrayItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
    auto connection = bus::open_system(bus_.address());
    ASSERT_TRUE(connection) << connection.error().message();
    auto thread = bus::BusThread::make(std::move(connection).value(), "test");
    ASSERT_TRUE(thread) << thread.error().message();
    thread_ = std::move(thread).value();
    auto item = TrayItem::serve(*thread_, "Kestrune", {}, {});
    ASSERT_TRUE(item) << item.error().message();
    item_ = std::move(item).value();
    thread_->start("tray bus", [](const kernel::Error&) {});
    panel_ = power_testing::connect(bus_.address());
    ASSERT_TRUE(panel_);
    ASSERT_GE(
        sd_bus_add_match(panel_, nullptr, "type='signal',interface='org.kde.StatusNotifierItem'",
                         on_signal, &signals_),
        0);
    item_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    ASSERT_TRUE(power_testing::wait_for_owner(panel_, item_name_.c_str(), true));
  }
  void TearDown() override {
    thread_.reset();  // before the item its callbacks point to
    item_.reset();
    sd_bus_flush_close_unref(panel_);
  }

  static int on_signal(sd_bus_message* m, void* seen, sd_bus_error*) {
    static_cast<std::vector<std::string>*>(seen)->push_back(sd_bus_message_get_member(m));
    return 0;
  }

  // Shows `state` and returns the signals the panel got for it, in order.
  std::vector<std::string> show(const TrayState& state) {
    std::promise<void> shown;
    thread_->post([&] {
      item_->show(state);
      shown.set_value();
    });
    shown.get_future().wait();
    // A round trip behind the signals, which the item sent before it.
    tooltip();
    while (sd_bus_process(panel_, nullptr) > 0) {
    }
    return std::move(signals_);
  }

  // The ToolTip property's title and text, as "TITLE|TEXT".
  std::string tooltip() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string out = "?";
    if (sd_bus_get_property(panel_, item_name_.c_str(), kItemPath, kItemInterface, "ToolTip",
                            &error, &reply, "(sa(iiay)ss)") >= 0 &&
        sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") > 0 &&
        sd_bus_message_skip(reply, "sa(iiay)") >= 0) {
      const char *title = nullptr, *text = nullptr;
      if (sd_bus_message_read(reply, "ss", &title, &text) >= 0)
        out = std::string(title) + "|" + text;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return out;
  }

  power_testing::PrivateBus bus_;
  std::unique_ptr<bus::BusThread> thread_;
  std::unique_ptr<TrayItem> item_;
  sd_bus* panel_ = nullptr;
  std::string item_name_;
  std::vector<std::string> signals_;
};

// Each change emits the signals of what it changed and no other: a tooltip
// whose text changes while the icon does not (the indicator covered by a
// menu, or drawn the same) is a NewToolTip alone, and the panel reads the
// new text.
TEST_F(TrayItemTest, EachChangeEmitsItsOwnSignals) {
  TrayState before;
  before.icon = {TrayPixmap{1, 1, {0xFF, 0xC0, 0, 0}}};
  before.tooltip_title = "Kestrune";
  before.tooltip_text = "80%, 2.0H";
  const struct {
    const char* change;
    void (*apply)(TrayState&);
    std::vector<std::string> signals;
    const char* tooltip;
  } cases[] = {
      {"nothing", [](TrayState&) {}, {}, "Kestrune|80%, 2.0H"},
      {"the tooltip's text",
       [](TrayState& s) { s.tooltip_text = "79%, 1.9H"; },
       {"NewToolTip"},
       "Kestrune|79%, 1.9H"},
      {"the tooltip's title",
       [](TrayState& s) { s.tooltip_title = "Other"; },
       {"NewToolTip"},
       "Other|80%, 2.0H"},
      {"the icon",
       [](TrayState& s) { s.icon[0].argb[1] = 0; },
       {"NewIcon", "NewAttentionIcon"},
       "Kestrune|80%, 2.0H"},
      {"a prompt",
       [](TrayState& s) {
         s.prompts = {TrayPrompt{1, "Kestrune", "?", {"OK"}}};
       },
       {"NewStatus"},
       "Kestrune|80%, 2.0H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    show(before);
    TrayState after = before;
    c.apply(after);
    EXPECT_EQ(show(after), c.signals);
    EXPECT_EQ(tooltip(), c.tooltip);
  }
}

// The menu's object is the item's own: a second menu at its path is
// refused, naming the step.
TEST_F(TrayItemTest, ASecondMenuAtTheItemsPathIsRefusedNamingTheStep) {
  TrayMenu other;
  std::promise<kernel::Status> added;
  thread_->post([&] { added.set_value(add_tray_menu(*thread_, "/MenuBar", &other)); });
  const kernel::Status second = added.get_future().get();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "failed to add the item's menu: File exists");
  EXPECT_EQ(second.error().code(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

}  // namespace
}  // namespace host
