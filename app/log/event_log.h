// The event log: one time-stamped line a call, appended to \kestrune.txt in
// the device's root folder, which is first rolled over to \kestrune.prev.txt
// when it has grown beyond Settings.LogSize kilobytes.
//
// Callers decide whether to log (only while Settings.Log is not 0); LogEvent
// itself always writes. Failures show a box (caption "Kestrune",
// MB_ICONINFORMATION, no owner) on the calling thread and are not returned.
//
// Any thread may call it. Calls are serialised whole: while one call
// measures, rolls over and appends, another waits (also while a box of the
// first is up), so overlapping calls never see each other's exclusive open
// of the log, never roll it twice and never interleave their lines.
#pragma once

// `message` is a null-terminated 8-bit text, written as it is after the time
// stamp "M/D/YYYY H:M:S > " (local time, no leading zeros); it carries its
// own line end. A line left cut short in the log (by a full disk or a
// crash) is ended first, so no line is ever glued to the one before.
void LogEvent(const char* message);
