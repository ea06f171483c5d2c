{ beacon.txl: a timer-driven status transmitter.  Every second it sends a
  status line; a change of the alarm bits sends an alarm line at once,
  with RTS raised around it for the radio modem.  The status line's
  "|" separators go out as tabs through translation 1. }
INCLUDE "include/plant.txl"

DEFINE SEQUENCE = 50      { status lines sent }

START_UP:
  SET BAUD 19200 DATA 8 PARITY NONE STOP 1 MODE TXL
  TRANSLATE 1: "|" = "\t"
  R[SEQUENCE] = 0
ARM:
  ON TIMEOUT 100 GOTO STATUS
  ON CHANGE R[ALARM_REG] & X00FF GOTO ALARM
  WAIT

STATUS:
  R[SEQUENCE] = R[SEQUENCE] + 1
  TRANSMIT TON(1):"STS|":UNS(R[SEQUENCE],5):"|":DEC(R[LEVEL_REG],VARIABLE):
           "|":BIN(R[PUMP_REG],1):TOFF(1):"\r\n"
  GOTO ARM

ALARM:
  RTS = TRUE
  DELAY 2                 { modem key-up time }
  TRANSMIT "ALM ":HEX(R[ALARM_REG],4):"\r\n"
  DELAY 2
  RTS = FALSE
  GOTO ARM
