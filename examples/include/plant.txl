{ plant.txl: register map shared by the channel programs of one plant.
  Every program INCLUDEs it, so the numbers live in one place. }
DEFINE STATUS_REG   = 2      { download status word }
DEFINE LEVEL_REG    = 10     { tank level, 0..1000 }
DEFINE PUMP_REG     = 11     { pump command, 1 = run }
DEFINE ALARM_REG    = 12     { alarm bits }
DEFINE HIGH_LEVEL   = 900
DEFINE LOW_LEVEL    = 100
