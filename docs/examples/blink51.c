/* Blinks an LED on P1.0 of an AT89C2051 or AT89S8253 (12 MHz crystal). */
#include <8051.h>

void main(void)
{
    unsigned int i;
    for (;;) {
        P1_0 = !P1_0;
        for (i = 0; i < 20000; i++)
            ;
    }
}
