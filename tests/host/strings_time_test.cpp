/*
 * Checks how String cuts, searches, splits and parses text, and how Time converts between frame
 * rates and clock units, mostly with tables of inputs and expected results. The String tests and
 * the plain conversions work on values of their own. The test of the UI unit goes through the
 * current Scene, which is shared state, so it clears the scene before it starts and again when it
 * is done.
 */
#include <gtest/gtest.h>

#include "host/scene.h"

using namespace orvane;

namespace {

TEST(String, IndexAndSubstring) {
    struct Case {
        const char* text;
        // Both ends are inclusive: 0 to 3 of "shot.rib" is the four characters "shot". An end past
        // the text is cut back, a negative start counts as 0, and an end before the start gives an
        // empty string.
        int start, end;
        const char* expected;
    };
    const Case cases[] = {
        {"shot.rib", 0, 3, "shot"}, {"shot.rib", 5, 7, "rib"}, {"shot.rib", 5, 99, "rib"},
        {"shot.rib", 3, 2, ""},     {"shot.rib", 8, 9, ""},    {"", 0, -1, ""},
        {"abc", -2, 0, "a"},        {"abc", 1, 1, "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String(c.text).substring(c.start, c.end).str(), c.expected)
            << c.text << " " << c.start << ".." << c.end;
    EXPECT_EQ(String("a/b/c.rib").rindex('/'), 3);
    EXPECT_EQ(String("a/b/c.rib").index('/'), 1);
    EXPECT_EQ(String("abc").rindex('/'), -1);
}

TEST(String, Split) {
    struct Case {
        const char* text;
        // Empty pieces are kept at the front and between separators, but a separator at the end
        // adds none.
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a;;b", {"a", "", "b"}},
        {"a;b;", {"a", "b"}},
        {";a", {"", "a"}},
        {"singleFile=1;pixelSamples=3;", {"singleFile=1", "pixelSamples=3"}},
    };
    for (const auto& c : cases) {
        // Starts with a leftover element, so a split that appends instead of replacing fails, even
        // for the empty text.
        std::vector<String> pieces{String("stale")};
        EXPECT_TRUE(ok(String(c.text).split(';', pieces)));
        std::vector<std::string> texts;
        for (const auto& p : pieces) texts.push_back(p.str());
        EXPECT_EQ(texts, c.pieces) << '"' << c.text << '"';
    }
}

TEST(String, NumberConversions) {
    struct Case {
        const char* text;
        int value;
        bool isInt;
    };
    // asInt reads the number at the front, so "1.9" gives 1, while isInt wants nothing after it.
    // Too large a number is held at 2147483647 and still counts as an integer.
    const Case cases[] = {
        {"12", 12, true},  {"  -7", -7, true}, {"+3", 3, true}, {"12abc", 12, false},
        {"x", 0, false},   {"", 0, false},     {"-", 0, false}, {"99999999999", 2147483647, true},
        {"1.9", 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(String(c.text).asInt(), c.value) << '"' << c.text << '"';
        EXPECT_EQ(String(c.text).isInt(), c.isInt) << '"' << c.text << '"';
    }
    EXPECT_DOUBLE_EQ(String("2.5e1x").asDouble(), 25.0);
    EXPECT_EQ(String("nothing").asDouble(), 0.0);
}

TEST(Time, ConvertsExactlyBetweenUnits) {
    // 10 frames at 30 per second last a third of a second, which is 8 frames at 24. The comparison
    // is exact, with no tolerance.
    EXPECT_EQ(Time(10, TimeUnit::Ntsc).as(TimeUnit::Film), 8.0);
    EXPECT_EQ(Time(24, TimeUnit::Film).as(TimeUnit::Seconds), 1.0);
    EXPECT_EQ(Time(1, TimeUnit::Hours).as(TimeUnit::PalField), 180000.0);
    EXPECT_EQ(Time(3, TimeUnit::Game).as(TimeUnit::Show), 9.6);
    EXPECT_EQ(Time(7, TimeUnit::Pal).value(), 7.0);
    EXPECT_EQ(Time(25, TimeUnit::Pal), Time(1, TimeUnit::Seconds));
    EXPECT_EQ(Time(1500, TimeUnit::Milliseconds).as(TimeUnit::NtscField), 90.0);
    for (int frame = -100; frame <= 100000; frame += 997) {
        for (TimeUnit unit : {TimeUnit::Film, TimeUnit::Pal, TimeUnit::Ntsc, TimeUnit::Game,
                              TimeUnit::Show, TimeUnit::PalField, TimeUnit::NtscField})
            ASSERT_EQ(Time(frame, unit).as(unit), frame);
    }
}

TEST(Time, UiUnitIsTheScenes) {
    auto& sc = Scene::current();
    sc.clear();
    EXPECT_EQ(Time::uiUnit(), TimeUnit::Film);
    Time::setUIUnit(TimeUnit::Ntsc);
    EXPECT_EQ(sc.timeUnit(), TimeUnit::Ntsc);
    EXPECT_EQ(sc.currentFrame(), 1.0);  // frame numbers stay, as the playback range does
    EXPECT_EQ(AnimControl::currentTime(), Time(1, TimeUnit::Ntsc));
    EXPECT_EQ(AnimControl::maxTime(), Time(24, TimeUnit::Ntsc));
    // Without a unit, Time takes the UI unit, here 30 frames per second.
    EXPECT_EQ(Time(30.0).as(TimeUnit::Seconds), 1.0);
    sc.clear();
    EXPECT_EQ(Time::uiUnit(), TimeUnit::Film);
}

TEST(Time, UnitNames) {
    for (TimeUnit unit :
         {TimeUnit::Film, TimeUnit::Pal, TimeUnit::Ntsc, TimeUnit::Game, TimeUnit::Show,
          TimeUnit::PalField, TimeUnit::NtscField, TimeUnit::Seconds, TimeUnit::Minutes,
          TimeUnit::Hours, TimeUnit::Milliseconds}) {
        // Starts as Invalid, so a lookup that returns true without writing its result is caught.
        TimeUnit back = TimeUnit::Invalid;
        ASSERT_TRUE(timeUnitFromName(timeUnitName(unit), back)) << timeUnitName(unit);
        EXPECT_EQ(back, unit);
    }
    TimeUnit unit = TimeUnit::Pal;
    EXPECT_FALSE(timeUnitFromName("Film", unit));
    EXPECT_EQ(unit, TimeUnit::Pal);
    EXPECT_EQ(unitsPerSecond(TimeUnit::Ntsc), 30.0);
}

}  // namespace
