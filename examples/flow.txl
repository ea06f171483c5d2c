{ flow.txl: flow from a transmitter that extracts the square root itself
  and gives 0..4000 in R[10] (LEVEL_REG is reused here as the raw input).
  The flow is scaled to 0..250.0 m3/h with a zero offset, kept as a float
  in F[60] and as tenths in R[62], and sent once a second as text. }
INCLUDE "include/plant.txl"

DEFINE FLOW_TENTHS = 62
DEFINE SEND_TIMER  = 63
DEFINE ZERO_OFFSET = 64    { float pair: counts read at no flow }

START_UP:
  F[60] = 0.0
  F[ZERO_OFFSET] = 12.0
  SET TIMER R[SEND_TIMER] 100
LOOP:
  F[60] = (FLOAT(R[LEVEL_REG]) - F[ZERO_OFFSET]) * 250.0 / (4000.0 - F[ZERO_OFFSET])
  IF F[60] < 0.0 THEN
    F[60] = 0.0
  ENDIF
  IF F[60] > 240.0 THEN
    SET R[ALARM_REG].2
  ELSE
    CLEAR R[ALARM_REG].2
  ENDIF
  R[FLOW_TENTHS] = TRUNC(F[60] * 10.0)
  IF EXPIRED(R[SEND_TIMER]) THEN
    TRANSMIT "FLOW ":UNS(R[FLOW_TENTHS] / 10,VARIABLE):".":UNS(R[FLOW_TENTHS] % 10,1):"\r\n"
    SET TIMER R[SEND_TIMER] 100
  ENDIF
  GOTO LOOP
