// Host strings, time units and times.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "host/scene.h"

namespace orvane {

int String::rindex(char c) const {
    auto pos = text_.rfind(c);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int String::index(char c) const {
    auto pos = text_.find(c);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

// Both ends are clamped to the text first: on "abc", (1, 9) becomes (1, 2) and gives "bc". For an
// empty text last is -1, so the range check returns before a negative end could be cast to size_t.
String String::substring(int start, int end) const {
    int last = static_cast<int>(text_.size()) - 1;
    if (start < 0) start = 0;
    if (end > last) end = last;
    if (start > end) return String();
    return String(text_.substr(static_cast<size_t>(start),
                               static_cast<size_t>(end) - static_cast<size_t>(start) + 1));
}

Status String::split(char c, std::vector<String>& pieces) const {
    pieces.clear();
    size_t start = 0;
    // A separator in last place moves start to the text's size and ends the loop, so "a;" gives
    // just "a".
    while (start < text_.size()) {
        size_t pos = text_.find(c, start);
        if (pos == std::string::npos) {
            pieces.emplace_back(text_.substr(start));
            break;
        }
        pieces.emplace_back(text_.substr(start, pos - start));
        start = pos + 1;
    }
    return Status::Success;
}

int String::asInt() const {
    const char* p = text_.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + (*p - '0');
        // Capping at every digit keeps value from overflowing however long the number is. The cap
        // is one above INT_MAX so that "-2147483648" still comes out as INT_MIN; a positive value
        // that large is cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

double String::asDouble() const {
    char* end = nullptr;
    double value = std::strtod(text_.c_str(), &end);
    // strtod leaves end at the start when it converted nothing; text after a number is ignored, so
    // "1.5x" gives 1.5.
    return end == text_.c_str() ? 0.0 : value;
}

// Stricter than asInt: the digits must run to the end of the text, so "12 " is refused although
// asInt reads 12 from it. The range is not checked, so a number that asInt clamps still counts.
bool String::isInt() const {
    size_t i = 0;
    while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i]))) ++i, ++digits;
    return digits > 0 && i == text_.size();
}

namespace {

// Divides evenly by every frame rate below: a film frame is 5880000 ticks, a PAL frame 5644800.
// Doubles hold whole numbers exactly up to 2^53, which lets Time compare ticks with ==.
constexpr double TicksPerSecond = 141120000.0;

double ticksPerUnit(TimeUnit unit) {
    switch (unit) {
        case TimeUnit::Hours:
            return TicksPerSecond * 3600.0;
        case TimeUnit::Minutes:
            return TicksPerSecond * 60.0;
        case TimeUnit::Seconds:
            return TicksPerSecond;
        case TimeUnit::Milliseconds:
            return TicksPerSecond / 1000.0;
        case TimeUnit::Game:
            return TicksPerSecond / 15.0;
        case TimeUnit::Pal:
            return TicksPerSecond / 25.0;
        case TimeUnit::Ntsc:
            return TicksPerSecond / 30.0;
        case TimeUnit::Show:
            return TicksPerSecond / 48.0;
        case TimeUnit::PalField:
            return TicksPerSecond / 50.0;
        case TimeUnit::NtscField:
            return TicksPerSecond / 60.0;
        case TimeUnit::Film:
        case TimeUnit::Invalid:
            break;  // an invalid unit counts as film
    }
    return TicksPerSecond / 24.0;
}

struct UnitName {
    TimeUnit unit;
    const char* name;
};
// Read in both directions, by timeUnitName and timeUnitFromName. A new unit needs a row here as
// well as a case in ticksPerUnit, where it would otherwise count as film.
constexpr UnitName UnitNames[] = {
    {TimeUnit::Film, "film"},
    {TimeUnit::Pal, "pal"},
    {TimeUnit::Ntsc, "ntsc"},
    {TimeUnit::Game, "game"},
    {TimeUnit::Show, "show"},
    {TimeUnit::PalField, "palf"},
    {TimeUnit::NtscField, "ntscf"},
    {TimeUnit::Seconds, "sec"},
    {TimeUnit::Minutes, "min"},
    {TimeUnit::Hours, "hour"},
    {TimeUnit::Milliseconds, "millisec"},
};

}  // namespace

double unitsPerSecond(TimeUnit unit) {
    // Tested first because ticksPerUnit would answer with film's length and so give 24.
    if (unit == TimeUnit::Invalid) return 0.0;
    return TicksPerSecond / ticksPerUnit(unit);
}

const char* timeUnitName(TimeUnit unit) {
    for (const auto& entry : UnitNames)
        if (entry.unit == unit) return entry.name;
    return "";
}

// The match is exact, case included; unit is left untouched when no name fits.
bool timeUnitFromName(std::string_view name, TimeUnit& unit) {
    for (const auto& entry : UnitNames) {
        if (name == entry.name) {
            unit = entry.unit;
            return true;
        }
    }
    return false;
}

// The value is turned into ticks once, and the unit is kept only for value() and setValue(). For
// example, 12 film frames are 70560000 ticks, which as(TimeUnit::Ntsc) gives back as 15.
Time::Time(double value, TimeUnit unit) : ticks_(value * ticksPerUnit(unit)), unit_(unit) {}

double Time::value() const { return ticks_ / ticksPerUnit(unit_); }

double Time::as(TimeUnit unit) const { return ticks_ / ticksPerUnit(unit); }

// Asks the current scene on each call, so Time(double) takes the unit in force when it is built; a
// later change leaves existing times alone.
TimeUnit Time::uiUnit() { return Scene::current().timeUnit(); }

void Time::setUIUnit(TimeUnit unit) { Scene::current().setTimeUnit(unit); }

}  // namespace orvane
