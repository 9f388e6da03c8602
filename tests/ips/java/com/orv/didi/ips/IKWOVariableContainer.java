package com.orv.didi.ips;

public interface IKWOVariableContainer {
}
