{ pump.txl: the pump controller's channel program.
  It takes the plant's register map and lays out its entry points:
  start-up, the control loop and the alarm handler. }
INCLUDE "include/plant.txl"

DEFINE Entry = START_UP:      { a macro may stand for any text }

Entry
CONTROL_LOOP:
  { compare LEVEL_REG with HIGH_LEVEL and LOW_LEVEL, drive PUMP_REG }
ALARM:
  { set ALARM_REG and report }
