// Value texts: numbers past the range, garbage, and odd values.
#include "ContractHost.h"

#include <cmath>
#include <iterator>

namespace vst3host
{
namespace
{

// Checks the conversions between the delay's normalised value and its text, in both directions,
// through the controller. Numbers past either end must stop at 0 or 1000 ms, and texts that are no
// number may be refused or give something in range. The second case also sets odd values on a
// prepared instance, to see that the saved delay and the latency hold up.
void value_by_string()
{
    Plugin plugin;
    auto* controller = plugin.controller;
    const auto id = plugin.delayId();

    const auto valueOf = [&] (const std::string& text, tresult* result = nullptr)
    {
        auto chars = utf16 (text);
        // The start value lies outside the range, so a call that reports success without writing a
        // value is caught.
        Vst::ParamValue value = -1.0;
        const auto r = controller->getParamValueByString (id, (Vst::TChar*) chars.data(), value);

        if (result != nullptr)
            *result = r;

        return value;
    };

    // The large numbers sit around the limits of 32-bit integers, where wrapping would give a
    // believable wrong answer: 4294967597 is 301 past 2 to the power of 32 and would turn into 301
    // instead of 1000. A fraction is cut off, so 120.7 gives 120.
    const struct { const char* text; double ms; } expected[] {
        { "300", 300 }, { "0", 0 }, { "1000", 1000 }, { "  250", 250 }, { "+40", 40 }, { "120.7", 120 },
        { "1001", 1000 }, { "2147483647", 1000 }, { "2147483648", 1000 }, { "4294967296", 1000 },
        { "4294967597", 1000 }, { "99999999999999999999999999", 1000 }, { "-1", 0 }, { "-2147483648", 0 },
        { "-2147483649", 0 }, { "-99999999999999999999", 0 }
    };

    for (const auto& e : expected)
    {
        tresult result = kResultFalse;
        const auto value = valueOf (e.text, &result);
        check (result == kResultOk && std::abs (value * 1000.0 - e.ms) < 1e-3, // the parameter's value is a float
               str ("\"", e.text, "\" gives ", e.ms, " ms (got ", value * 1000.0, ", result ", result, ")"));
    }

    // Texts that are no number: whatever the answer, it is a value in the range.
    for (const std::string& text : std::vector<std::string> { "", "abc", "-", "+", " ", "ms", "nan", "inf", "1e9999", "0x7fffffff", std::string (20000, '9'),
                                    std::string ("\xc3\xa9\xff", 3) })
    {
        tresult result = kResultFalse;
        const auto value = valueOf (text, &result);
        // An accepted NaN fails both comparisons and so the check. The text is cut to 16
        // characters to keep the 20000 nines out of the message.
        check (refused (result) || (value >= 0.0 && value <= 1.0), str ("\"", text.substr (0, 16), "\" gives a value in range (", value, ")"));
    }

    // The start value is already in range, so a call that leaves it alone passes.
    Vst::ParamValue value = 0.5;
    controller->getParamValueByString (id, nullptr, value);
    check (std::isfinite (value) && value >= 0.0 && value <= 1.0, "a null text leaves a value in range");
    plugin.teardown();
}

void string_by_value()
{
    Plugin plugin;
    auto* controller = plugin.controller;
    const auto id = plugin.delayId();

    // Values are limited to 0 to 1 before they are shown, and NaN reads as 0. Here the
    // milliseconds are rounded, not cut: 0.9996 is 999.6 ms and reads 1000, while 0.0004 is 0.4 ms
    // and reads 0.
    const struct { double value; const char* text; } expected[] {
        { 0.3, "300" }, { 0.0, "0" }, { 1.0, "1000" }, { -1.0, "0" }, { 2.0, "1000" }, { 1e300, "1000" },
        { -inf, "0" }, { inf, "1000" }, { nan, "0" }, { 0.0004, "0" }, { 0.9996, "1000" }
    };

    for (const auto& e : expected)
    {
        Vst::String128 text {};
        const auto result = controller->getParamStringByValue (id, e.value, text);
        check (result == kResultOk && ascii (text) == e.text, str (e.value, " reads \"", e.text, "\" (got \"", ascii (text), "\")"));
    }

    check (refused (controller->getParamStringByValue (id, 0.5, nullptr)), "getParamStringByValue into nullptr is refused");

    // Odd normalised values set by the host: the delay stays in range, and the latency follows.
    plugin.prepare (48000.0);

    // 0.5 must stay last: it is the value that the 500 ms expected after the loop comes from.
    for (const auto value : { nan, inf, -inf, -1.0, 2.0, 0.5 })
    {
        controller->setParamNormalized (id, value);
        const auto delay = plugin.savedDelay();
        check (delay >= 0 && delay <= 1000, str ("setParamNormalized (", value, ") leaves the delay in range (", delay, ")"));
    }

    plugin.expectAgreement ("after odd normalised values", 500);
    plugin.teardown();
}

} // namespace

const Case texts_cases[] = {
    { "value_by_string", value_by_string },
    { "string_by_value", string_by_value },
};

extern const Group texts_group = { "texts", texts_cases, std::size (texts_cases) };

} // namespace vst3host
