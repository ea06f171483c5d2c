{ pump.txl: the pump controller's channel program.
  It keeps the tank level between LOW_LEVEL and HIGH_LEVEL: the pump is
  started at the low mark and stopped at the high mark, and a level beyond
  the plant's range raises the alarm bit until it comes back. }
INCLUDE "include/plant.txl"

DEFINE Entry = START_UP:      { a macro may stand for any text }
DEFINE LEVEL_ALARM = 1        { bit of ALARM_REG: level out of range }

Entry
  R[PUMP_REG] = 0
  R[ALARM_REG] = 0
CONTROL_LOOP:
  IF R[LEVEL_REG] <= LOW_LEVEL THEN R[PUMP_REG] = 1
  IF R[LEVEL_REG] >= HIGH_LEVEL THEN R[PUMP_REG] = 0
  IF R[LEVEL_REG] > 1000 THEN
    GOSUB ALARM
  ELSE
    R[ALARM_REG].LEVEL_ALARM = FALSE
  ENDIF
  DELAY 10                    { ticks of 10 ms }
  GOTO CONTROL_LOOP

ALARM:
  R[ALARM_REG].LEVEL_ALARM = TRUE
  RETURN
