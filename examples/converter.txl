{ converter.txl: an ASCII front end for the plant's registers.
  A host on this channel's port asks for a register with "?<number>" and
  a carriage return and gets "=<value>" back, five decimal digits; it sets
  the pump command with "!P" and four hexadecimal digits.  Anything else
  is ignored by the runtime's matching. }
INCLUDE "include/plant.txl"

DEFINE ASKED_REG  = 20    { register number of the last request }
DEFINE DIGITS_REG = 21    { how many digits the request had }
DEFINE ANSWERS    = 22    { requests answered since start-up }

START_UP:
  SET BAUD 9600 DATA 8 PARITY NONE STOP 1 DUPLEX FULL
  R[ANSWERS] = 0
  ON RECEIVE "?":UNS(R[ASKED_REG],VARIABLE R[DIGITS_REG]):"\r" GOTO ANSWER
  ON RECEIVE "!P":HEX(R[PUMP_REG],4):"\r" GOTO COMMAND
IDLE:
  WAIT

ANSWER:
  IF R[ASKED_REG] < 1 OR R[ASKED_REG] > 2048 THEN
    TRANSMIT "?":UNS(R[ASKED_REG],VARIABLE):"\r\n"
  ELSE
    TRANSMIT "=":UNS(R[R[ASKED_REG]],5):"\r\n"
    R[ANSWERS] = R[ANSWERS] + 1
  ENDIF
  RETURN

COMMAND:
  { acknowledge with the command echoed back, high byte first }
  TRANSMIT "!OK ":WORD(R[PUMP_REG]):"\r\n"
  SET R[STATUS_REG].1
  RETURN
