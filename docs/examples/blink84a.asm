; Blinks an LED on RB0 of a PIC16F84A (4 MHz crystal).
        list    p=16f84a
        #include <p16f84a.inc>
        errorlevel -302
        __config _XT_OSC & _WDT_OFF & _PWRTE_ON & _CP_OFF
        __idlocs 0x1234

count1  equ     0x0C
count2  equ     0x0D

        org     0
        bsf     STATUS, RP0
        clrf    TRISB
        bcf     STATUS, RP0
loop    movlw   0x01
        xorwf   PORTB, f
        clrf    count1
        clrf    count2
delay   decfsz  count1, f
        goto    delay
        decfsz  count2, f
        goto    delay
        goto    loop
        end
