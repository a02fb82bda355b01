@echo off
second two.test
