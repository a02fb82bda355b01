@echo off
first one.test
