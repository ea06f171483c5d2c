{ gateway.txl: a protocol gateway channel.  Includes nest: the gateway's
  own definitions include the plant's register map. }
include <include/gateway_defs.txl>

RECEIVE_FRAME:	CHECK_FRAME:	ANSWER:
