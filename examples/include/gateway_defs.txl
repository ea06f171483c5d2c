{ gateway_defs.txl: what the gateway adds to the plant's map. }
INCLUDE include/plant
DEFINE FRAME_TIMEOUT = 50    { in ticks of 10 ms }
DEFINE MAX_FRAME     = 64
