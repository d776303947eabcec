// Entered energies and times turned into the counts written to the instrument.
#include <gtest/gtest.h>

#include <cmath>

#include "app/kv9tm_app.h"

TEST(CounterConversion, TruncatesTowardZeroAndRefusesWhatDoesNotFit) {
    struct Case {
        double energy, reference;
        bool ok;
        int counter;
    };
    // Each counter is energy / reference × 1000 truncated toward zero, e.g. 10 / 2.5 × 1000 = 4000
    // and −1 / 3 × 1000 = −333.3 → −333; the bounds cases check the int32 edges, where 2147483.648
    // gives 2147483648, one past the maximum.
    const Case cases[] = {
        {10, 2.5, true, 4000},
        {1, 3, true, 333},
        {-1, 3, true, -333},
        {0.5, 0.5, true, 1000},
        {5, 0, false, 0},
        {5, NAN, false, 0},
        {NAN, 1, false, 0},
        {INFINITY, 1, false, 0},
        {2147483.6479, 1, true, 2147483647},
        {2147483.648, 1, false, 0},
        {-2147483.6481, 1, true, -2147483647 - 1},
        {-2147483.6490, 1, false, 0},
    };
    for (const Case& c : cases) {
        // The 12345 sentinel shows that a refused conversion leaves the output untouched.
        int counter = 12345;
        EXPECT_EQ(KV9TM_Contador_Desde_Energia(c.energy, c.reference, &counter), c.ok)
            << c.energy << " / " << c.reference;
        EXPECT_EQ(counter, c.ok ? c.counter : 12345) << c.energy << " / " << c.reference;
    }
    int counter = 0;
    // Without a reference the value itself is truncated, so −1.9 gives −1.
    EXPECT_TRUE(KV9TM_Contador_Desde_Valor(-1.9, &counter));
    EXPECT_EQ(counter, -1);
    EXPECT_FALSE(KV9TM_Contador_Desde_Valor(4294967296.0, &counter));
}
