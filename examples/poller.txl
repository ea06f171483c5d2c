{ poller.txl: mirrors a remote controller over the Sy/Max network.
  Once a second it reads ten registers of the remote device into the
  plant's map and writes the pump command back.  The route lives in
  registers (R[30] the drop count, R[31] onward the drops), so the network
  can be rearranged from a register viewer without a new download. }
INCLUDE "include/plant.txl"

DEFINE ROUTE_REG   = 30
DEFINE LOCAL_BASE  = 100
DEFINE REMOTE_BASE = 4001
DEFINE POLL_TIMER  = 40
DEFINE POLLS       = 41

START_UP:
  R[ROUTE_REG] = 2          { two drops: the bridge, then the controller }
  R[ROUTE_REG + 1] = 10
  R[ROUTE_REG + 2] = 3
  R[POLLS] = 0
  SET TIMER R[POLL_TIMER] 100

POLL:
  IF EXPIRED(R[POLL_TIMER]) THEN
    READ 1 R[ROUTE_REG] LOCAL_BASE, REMOTE_BASE, 10
    WRITE 1 R[ROUTE_REG] PUMP_REG, REMOTE_BASE + 20, 1
    R[POLLS] = R[POLLS] + 1
    SET TIMER R[POLL_TIMER] 100
    TOGGLE LIGHT
  ENDIF
  IF R[ALARM_REG].1 THEN
    { report the alarm on the operator printer at drop 5 behind the bridge }
    PRINT 1 (10, 5) "LEVEL ALARM ":DEC(R[LEVEL_REG],VARIABLE):"\r\n"
    CLEAR R[ALARM_REG].1
  ENDIF
  GOTO POLL
