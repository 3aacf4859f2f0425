// The monitor's whole policy state lives in the registry (Ok2Sleep and the
// stubborn counter), where the prompt threads answer; the loop keeps only
// its BattStat record and the handles of the prompts it started in the
// current cycle.
#include "monitor/monitor.h"
#include "core/app_state.h"
#include "core/settings_store.h"
#include "log/event_log.h"

// What the loop holds of the prompt threads it started in one cycle.
struct PromptHandles {
  HANDLE notify;
  HANDLE reboot;
  HANDLE restored;
};

// The shortest wait of the loop. An empty Wait Time field stores 0, and a
// loop that never sleeps would keep the processor busy and flood the log;
// a second keeps the device responsive without changing any other
// behaviour.
#define MONITOR_SHORTEST_WAIT_MS 1000

static void Log(const char* text) {
  if (Settings.Log != 0) LogEvent(text);
}

// Every wait of the loop: the stored Wait Time, and never less than the
// shortest wait.
static void Wait(const BattStat* stat) {
  Sleep(stat->WaitTime < MONITOR_SHORTEST_WAIT_MS ? MONITOR_SHORTEST_WAIT_MS : stat->WaitTime);
}

// Starts a prompt thread at once; null when it could not be started, which
// the cycle treats like a prompt nobody answers.
static HANDLE StartPrompt(LPTHREAD_START_ROUTINE prompt) {
  DWORD threadId;
  return CreateThread(NULL, 0, prompt, (LPVOID)5, 0, &threadId);
}

static void ClosePrompts(PromptHandles* prompts) {
  HANDLE* handles[] = {&prompts->notify, &prompts->reboot, &prompts->restored};
  for (HANDLE* handle : handles) {
    if (*handle != NULL) CloseHandle(*handle);
    *handle = NULL;
  }
}

static void PollPower(SYSTEM_POWER_STATUS_EX2* status) {
  GetSystemPowerStatusEx2(status, sizeof *status, FALSE);
}

// The device has been on batteries at or below the threshold: count the
// cycle, ask while the count allows, and after the wait put the device to
// sleep unless power came back or the user declined.
static void ThresholdCycle(BattStat* stat, PromptHandles* prompts) {
  SYSTEM_POWER_STATUS_EX2 power = {};

  Log("Threshold has been reached\n");
  IncStubbornCounter();
  Log("Increased Stubborncount\n");
  // Only the first low cycle since start or since the last answer asks;
  // later ones keep counting while that prompt stands.
  if (ReadStubbornCounter() <= 1) {
    Log("Asking user to shutdown\n");
    prompts->notify = StartPrompt(NotifyBatt);
  } else {
    Log("StubbornCount greater than 1, not asking\n");
  }
  Log("Sleeping after sleep notification\n");

  Wait(stat);
  GetBattStat(stat);
  PollPower(&power);

  if (power.ACLineStatus != AC_LINE_OFFLINE) {
    Log("Device reconnected to power\n");
    prompts->restored = StartPrompt(PowerRestoredMsg);
    return;
  }
  // Silence counts as consent: Ok2Sleep is still the 0 this cycle wrote.
  if (stat->Ok2Sleep != 0) {
    Log("Sleepmode is disabled\n");
    return;
  }
  Log("Sleepmode is enabled\n");

  if (stat->StubbornCounter >= stat->StubbornCount && Settings.Reboot == 1) {
    prompts->reboot = StartPrompt(RebootMsg);
    Wait(stat);
    GetBattStat(stat);
    if (stat->Ok2Sleep == 0) {
      Log("Kestrune Is resetting device\n");
      SoftReset();
    }
  }
  // Reached also when the platform refused the reset: a device that will not
  // reset is at least sent to sleep.
  Log("Device going to sleep\n");
  BedTime();
  Log("Device work up\n");
}

static void Cycle(BattStat* stat, PromptHandles* prompts) {
  SYSTEM_POWER_STATUS_EX2 power = {};

  GetBattStat(stat);
  if (Settings.Enabled == 0) {
    Log("Kestrune Sleep mode is Disabled\n");
    Wait(stat);
    return;
  }
  Log("Kestrune Sleep mode is Enabled\n");
  SetOk2Sleep(0);

  // A threshold of 0 means the settings are unreadable: the box comes back
  // at once after each dismissal until a real threshold is stored.
  if (stat->Threshold == 0) {
    MessageBoxW(NULL, L"Couldn't Read Registry Entry", L"Quennard", MB_TOPMOST);
    return;
  }

  PollPower(&power);
  if (power.ACLineStatus != AC_LINE_OFFLINE) {
    Log("Device is connected to Power\n");
    Wait(stat);
    return;
  }
  Log("Device on batteries\n");
  if (power.BatteryLifePercent <= stat->Threshold) ThresholdCycle(stat, prompts);

  Wait(stat);
  ClosePrompts(prompts);
}

DWORD WINAPI MonitorThread(LPVOID) {
  BattStat stat = {};
  PromptHandles prompts = {};

  Log("=====================\n");
  Log("Kestrune Starting\n");
  for (;;) Cycle(&stat, &prompts);
}
