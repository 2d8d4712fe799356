// Host status, 8-bit text and time: the values every other part of the host interface takes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class Status { Success = 0, Failure = 1 };
inline bool ok(Status s) { return s == Status::Success; }

// 8-bit text. Indices are byte positions counted from 0.
class String {
  public:
    String() = default;
    String(const char* text) : text_(text ? text : "") {}
    String(std::string text) : text_(std::move(text)) {}
    String(std::string_view text) : text_(text) {}

    const char* asChar() const { return text_.c_str(); }
    const std::string& str() const { return text_; }
    unsigned length() const { return static_cast<unsigned>(text_.size()); }
    bool empty() const { return text_.empty(); }
    // Position of the last occurrence of c, or -1.
    int rindex(char c) const;
    int index(char c) const;
    // The bytes from start to end, both included; empty when the range is empty or outside.
    String substring(int start, int end) const;
    // Splits at every c; an empty text gives no pieces, "a;;b" gives "a", "", "b" and a trailing
    // separator gives no trailing empty piece.
    Status split(char c, std::vector<String>& pieces) const;
    // Leading optional sign and decimal digits after optional blanks, like atoi; 0 when there are
    // none.
    int asInt() const;
    double asDouble() const;
    bool isInt() const;

    String operator+(const String& other) const { return String(text_ + other.text_); }
    String& operator+=(const String& other) {
        text_ += other.text_;
        return *this;
    }
    bool operator==(const String& other) const { return text_ == other.text_; }
    bool operator!=(const String& other) const { return text_ != other.text_; }
    bool operator<(const String& other) const { return text_ < other.text_; }

  private:
    std::string text_;
};

// Time units, numbered as the host numbers them (film is code 6).
enum class TimeUnit {
    Invalid = 0,
    Hours = 1,
    Minutes = 2,
    Seconds = 3,
    Milliseconds = 4,
    Game = 5,       // 15 fps
    Film = 6,       // 24 fps
    Pal = 7,        // 25 fps
    Ntsc = 8,       // 30 fps
    Show = 9,       // 48 fps
    PalField = 10,  // 50 fps
    NtscField = 11  // 60 fps
};
// Frames per second of a unit (hours, minutes, seconds and milliseconds as fractions of a second).
double unitsPerSecond(TimeUnit unit);
// "film", "pal", "ntsc", "game", "show", "palf", "ntscf", "sec", "min", "hour", "millisec".
const char* timeUnitName(TimeUnit unit);
bool timeUnitFromName(std::string_view name, TimeUnit& unit);

// A moment: a value in a unit. Kept exactly for whole frames of every frame-based unit.
class Time {
  public:
    Time() = default;
    Time(double value, TimeUnit unit);
    explicit Time(double value) : Time(value, uiUnit()) {}

    double value() const;  // in the unit it was built with
    TimeUnit unit() const { return unit_; }
    double as(TimeUnit unit) const;
    void setValue(double value) { *this = Time(value, unit_); }

    // The user-interface unit: the unit frame numbers are shown and keyed in.
    static TimeUnit uiUnit();
    static void setUIUnit(TimeUnit unit);

    bool operator==(const Time& o) const { return ticks_ == o.ticks_; }
    bool operator!=(const Time& o) const { return ticks_ != o.ticks_; }
    bool operator<(const Time& o) const { return ticks_ < o.ticks_; }
    bool operator<=(const Time& o) const { return ticks_ <= o.ticks_; }

  private:
    double ticks_ = 0.0;  // 141120000 ticks a second: whole frames of every unit are whole ticks
    TimeUnit unit_ = TimeUnit::Film;
};

}  // namespace orvane
