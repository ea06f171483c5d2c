{ gateway.txl: a protocol gateway channel.  A host sends "#<register>,<value>"
  and a carriage return; the gateway checks the register against the
  plant's window, writes it and answers "OK" or "ERR".  A host that falls
  silent for FRAME_TIMEOUT ticks has its half-received frame dropped.
  Includes nest: the gateway's own definitions include the plant's
  register map. }
include <include/gateway_defs.txl>

DEFINE TARGET_REG = 60    { register named in the last frame }
DEFINE VALUE_REG  = 61    { value carried by it }
DEFINE FRAMES     = 62    { frames taken since start-up }

START_UP:
  SET BAUD 9600 DATA 8 PARITY EVEN STOP 1
  R[FRAMES] = 0
RECEIVE_FRAME:
  ON RECEIVE "#":DEC(R[TARGET_REG],VARIABLE):",":DEC(R[VALUE_REG],VARIABLE):"\r" GOTO CHECK_FRAME
  ON TIMEOUT FRAME_TIMEOUT GOTO RECEIVE_FRAME
  WAIT

CHECK_FRAME:
  R[FRAMES] = R[FRAMES] + 1
  IF R[TARGET_REG] < LEVEL_REG OR R[TARGET_REG] >= LEVEL_REG + MAX_FRAME THEN
    TRANSMIT "ERR ":DEC(R[TARGET_REG],VARIABLE):"\r\n"
  ELSE
    GOSUB ANSWER
  ENDIF
  GOTO RECEIVE_FRAME

ANSWER:
  R[R[TARGET_REG]] = R[VALUE_REG]
  TRANSMIT "OK\r\n"
  RETURN
