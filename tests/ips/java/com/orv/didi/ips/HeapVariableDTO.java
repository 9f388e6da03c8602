package com.orv.didi.ips;

public class HeapVariableDTO {
}
