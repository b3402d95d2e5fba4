/* Sample rates: from none to absurd, and every one in between that a host might use. */
#include "contract_host.h"

#include <float.h>
#include <math.h>
#include <stdint.h>

/* Each row's arg becomes the sample rate of a new instance. A rate outside the usable range must
   give no instance, and the case ends there. Any other rate must give one, which is connected,
   activated and sent a delay of 999 ms before works runs blocks of 256 and 4096 frames on it. */
static int rates(const Case *row)
{
    const double rate = row->arg;
    Instance *inst = instantiate_at(rate);
    /* The test isfinite turns away NaN and both infinities. INT32_MAX is exact as a double, so
       that rate itself still passes, as does 4.9e-324, being above 0. */
    const int usable = isfinite(rate) && rate > 0 && rate <= INT32_MAX;
    if (!usable) {
        CHECK(!inst, "accepted a sample rate of %g", rate);
        return 0;
    }
    CHECK(inst, "refused a sample rate of %g", rate);
    connect_all(inst);
    inst->d->activate(inst->h);
    queue_delay_float(inst, 999);
    const uint32_t blocks[] = { 256, 4096 };
    if (works(inst, blocks, 2))
        return 1;
    cleanup(inst);
    return 0;
}

static const Case rates_cases[] = {
    { "rate_0", rates, 0, "0 Hz: refused" },
    { "rate_negative", rates, -48000, "-48000 Hz: refused" },
    { "rate_nan", rates, NAN, "NaN: refused" },
    { "rate_inf", rates, INFINITY, "infinity: refused" },
    { "rate_minus_inf", rates, -INFINITY, "minus infinity: refused" },
    { "rate_dbl_max", rates, DBL_MAX, "DBL_MAX: refused" },
    { "rate_1e12", rates, 1e12, "1e12 Hz, past what a latency in samples can say: refused" },
    { "rate_denormal", rates, 4.9e-324, "the smallest double: latency 0" },
    { "rate_tiny", rates, 1e-3, "0.001 Hz: latency 0" },
    { "rate_1", rates, 1, "1 Hz" },
    { "rate_22050", rates, 22050, "22050 Hz" },
    { "rate_44100", rates, 44100, "44100 Hz" },
    { "rate_88200_5", rates, 88200.5, "88200.5 Hz: truncated" },
    { "rate_768000", rates, 768000, "768000 Hz" },
    { "rate_int_max", rates, (double)INT32_MAX, "INT_MAX Hz" },
};

const Group rates_group = { "rates", rates_cases, ARRAY_LENGTH(rates_cases) };
