@echo off
run alpha.test --root @ROOT@/home/alpha
